// Cutting input lines into interpreter pieces (see line_pieces.h).
#include "line_pieces.h"

#include <cstdio>
#include <cstring>

#include "log.h"

namespace {

constexpr size_t kPieceMax = kReplLineBytes - 1;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

// How many bytes of the lookahead the next piece takes. A line of at most 255 bytes is one piece
// with its newline when it fits (a 255-byte line leaves its newline for a piece of its own). A
// longer line is cut at the last blank at or before byte 255, so no token is split, unless a
// single token runs past that point, which is cut at 255.
size_t piece_length(LinePieces* a) {
    if (a->len < sizeof a->bytes || a->bytes[kPieceMax] == '\n') return a->len < sizeof a->bytes ? a->len : kPieceMax;
    if (!a->long_line) {
        a->long_line = true;
        log_message(LOG_WARN, "REPL: input line longer than %zu bytes; interpreting it in pieces cut at blanks",
                    kPieceMax);
    }
    for (size_t i = kPieceMax; i > 0; --i)
        if (is_blank(a->bytes[i])) return i;
    return kPieceMax;
}

}  // namespace

bool pieces_need_input(const LinePieces* a) {
    return !a->eof && a->len < sizeof a->bytes && (a->len == 0 || a->bytes[a->len - 1] != '\n');
}

void pieces_push(LinePieces* a, int c) {
    if (c == EOF) {
        a->eof = true;
        return;
    }
    a->bytes[a->len++] = static_cast<char>(c);
}

size_t pieces_next(LinePieces* a, char* out) {
    if (a->len == 0) return 0;
    const size_t n = piece_length(a);
    std::memcpy(out, a->bytes, n);
    out[n] = '\0';
    std::memmove(a->bytes, a->bytes + n, a->len - n);
    a->len -= n;
    if (out[n - 1] == '\n' || (a->len == 0 && a->eof)) a->long_line = false;
    return n;
}
