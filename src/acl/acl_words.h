// Words that read and change the access-control state of dictionary entries.
#pragma once
struct VM;
void w_acl_mode_fetch(VM* vm);
void w_acl_pinned_q(VM* vm);
void w_acl_ttl_fetch(VM* vm);
void w_acl_allow_fetch(VM* vm);
void w_acl_heat_fetch(VM* vm);
void w_acl_word_id(VM* vm);
void w_acl_mode_store(VM* vm);
void w_acl_ttl_store(VM* vm);
void w_acl_allow_store(VM* vm);
void w_acl_pin(VM* vm);
void w_acl_inherit(VM* vm);
void w_acl_init_primitives(VM* vm);
