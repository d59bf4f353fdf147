// Block words: buffers, write-back, interpreting and listing blocks, formatting, relocation,
// per-block metadata and attaching devices.
#pragma once
#include <cstdint>

struct VM;

// How a stored byte shows on a listed or edited screen: printable ASCII as itself, the zero of
// an unused block as a space, anything else as '.'.
inline char blk_display_char(uint8_t b) {
    if (b >= 32 && b <= 126) return static_cast<char>(b);
    return b == 0 ? ' ' : '.';
}

void w_block(VM* vm);
void w_buffer(VM* vm);
void w_update(VM* vm);
void w_blk_confirm_format(VM* vm);
void w_relocate_block(VM* vm);
void w_save_buffers(VM* vm);
void w_empty_buffers(VM* vm);
void w_flush(VM* vm);
void w_load(VM* vm);
void w_list(VM* vm);
void w_thru(VM* vm);
void w_next_block(VM* vm);  // -->
void w_blk_acl_allow_fetch(VM* vm);
void w_blk_acl_allow_store(VM* vm);
void w_blk_acl_ttl_fetch(VM* vm);
void w_blk_acl_ttl_store(VM* vm);
void w_blk_owner_fetch(VM* vm);
void w_blk_attach(VM* vm);
