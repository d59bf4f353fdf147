// ACL Words: the hand-written access-control checks.
#include "selftest/modules.h"

void module_acl_words(VM*) {}
