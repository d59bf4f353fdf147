// Line editing for the interactive loop at a terminal: cursor keys, history for the run, completion
// of word names, and the terminal state the shutdown puts back.
#pragma once
#include <cstddef>

struct VM;

// Sets the editor up when standard input and standard output are both terminals; false, touching
// nothing, when either is not. Completion reads vm's dictionary. Called with the VM lock held.
bool line_editor_open(VM* vm);
// True between a successful line_editor_open and line_editor_close.
bool line_editor_active();
// Shows prompt and reads one edited line; returns it without its newline (length in *len), valid
// until the next call, or null at end of input (Ctrl-D on an empty line, end of file, a read
// error). Called WITHOUT the VM lock: completion takes it while it walks the dictionary. The
// prompt's escape sequences take no room in the cursor arithmetic.
const char* line_editor_read(const char* prompt, size_t* len);
// The edited line byte by byte, for a reader that cuts lines itself: the next byte of the last line
// read, then its newline; when it is used up, first reads a new line showing prompt. EOF at end of
// input. Same locking as line_editor_read.
int line_editor_getc(const char* prompt);
// Ends the editor and puts the terminal back; does nothing when it is not open.
void line_editor_close();
// Puts the terminal back as line_editor_open found it. For the shutdown, from any thread, at any
// time; does nothing when the editor was never opened.
void line_editor_restore_terminal();
