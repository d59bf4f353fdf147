// Cutting a stream of input lines into the pieces the outer interpreter takes one at a time, shared
// by the REPL's loops and INCLUDE so that a file is read exactly as standard input would be.
#pragma once
#include <cstddef>

// Bytes of the line buffer: a line of at most 255 bytes and its terminating zero. Longer lines
// arrive in pieces, each interpreted as a line of its own.
constexpr int kReplLineBytes = 256;

// The next bytes of the input line being read: up to one piece and the byte after it, so that a
// cut can tell whether it falls between two tokens. Bytes are taken one line at a time and never
// past a newline. A zero-initialised record is an empty stream not yet at its end.
struct LinePieces {
    char bytes[kReplLineBytes];
    size_t len;
    bool eof;
    bool long_line;  // the line now being cut has been announced
};

// True while the next piece cannot be cut yet: more bytes of the current line are wanted.
bool pieces_need_input(const LinePieces* p);
// Takes one byte read from the stream, or EOF to mark its end. Only called while input is wanted.
void pieces_push(LinePieces* p, int c);
// Moves the next piece into out (kReplLineBytes bytes), zero-terminated, with its newline when it
// ends a line, and returns its length: input may hold zero bytes, so the terminator does not tell
// it. 0 when nothing is left. A line longer than 255 bytes is cut at the last blank at or before
// byte 255 (a single longer token at 255), after one WARN line for the whole line.
size_t pieces_next(LinePieces* p, char* out);
