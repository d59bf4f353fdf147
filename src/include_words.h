// INCLUDE and INCLUDED: Forth source files read line by line as the script loop reads standard
// input, after which the including line goes on.
#pragma once

struct VM;

// How many files may be open for interpretation at once, counting from the outermost.
inline constexpr int kIncludeNestLimit = 16;

// ( "name" -- ) fails without a name, on a file that cannot be opened or read (ERROR with the
// system's reason), beyond the nesting limit, and on any error inside the file, which stops it
void w_include(VM* vm);
// ( addr len -- ) as INCLUDE with the name as a string; also fails on underflow, on a range
// outside VM memory, and on a name that is too long or holds a zero byte
void w_included(VM* vm);
