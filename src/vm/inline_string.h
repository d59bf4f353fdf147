// Strings compiled inline into threaded code: a length byte, the characters, zero padding, the
// whole block ending on a cell boundary ((length + 8) rounded down to a multiple of 8 bytes).
#pragma once
#include <cstddef>
#include <cstdint>

struct VM;

enum class InlineStatus {
    Ok,
    ReturnStackEmpty,  // no saved instruction pointer
    NullPointer,       // the saved instruction pointer is null
    OutOfRange,        // the saved pointer or the block lies outside VM memory or off a cell boundary
};

// Bytes an inline block of n characters occupies.
constexpr uint64_t inline_block_size(uint64_t n) { return (n + 8) & ~uint64_t{7}; }

// Reads the string block that the saved instruction pointer (top of the return stack) points at,
// and moves that pointer past the block. On success *chars points into VM memory, *len is 0..255.
// Sets no flag and logs nothing: each runtime word reports failures with its own messages.
InlineStatus inline_string_take(VM* vm, const char** chars, size_t* len);

// Appends a string block of n (at most 255) characters at HERE, which must already be aligned
// after the runtime word's cell. False when the space cannot be allotted (vm_allot has logged
// "Dictionary space full" and set the error flag).
bool inline_string_compile(VM* vm, const char* s, size_t n);
