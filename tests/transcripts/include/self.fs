1+ INCLUDE self.fs
