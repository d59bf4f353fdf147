# The binary starts and identifies itself; if this fails, every other transcript will too.
=== version banner
args: --version
--- out
Kelvaroth v3.2.0 x86_64 standard 2026-10-01T15:21:25-04:00
--- status
0
