// The word set in registration order. The order is behaviour: it decides which vocabulary a word
// belongs to and which of two entries of one name a search finds. A new word gets its handler in
// its family file and its row here, at its documented place.
#include "vm/registry.h"

#include <cstring>

#include "log.h"
#include "vm/search.h"
#include "vm/vm.h"
#include "words/entry_words.h"
#include "words/format_words.h"
#include "words/log_words.h"
#include "words/search_words.h"
#include "words/space_words.h"
#include "words/system_words.h"

namespace {

enum class Step {
    Word,              // register name with handler
    VocabInit,         // FORTH is anchored at the newest entry; CONTEXT and CURRENT name it
    KelvarothVocab,    // create KELVAROTH, select it, make it CURRENT
    ForthDefinitions,  // FORTH DEFINITIONS
};

struct Row {
    Step step;
    const char* name;
    WordFn fn;
    bool immediate;
};

constexpr Row W(const char* name, WordFn fn) { return Row{Step::Word, name, fn, false}; }
[[maybe_unused]] constexpr Row I(const char* name, WordFn fn) { return Row{Step::Word, name, fn, true}; }
constexpr Row S(Step step) { return Row{step, nullptr, nullptr, false}; }

const Row kWordSet[] = {
    // The FORTH vocabulary: everything up to (FIND).
    W(".", w_dot),
    W(".S", w_dot_s),
    W("BASE", w_base),
    W("DECIMAL", w_decimal),
    W("HEX", w_hex),
    W("OCTAL", w_octal),
    W("SCR", w_scr),
    W("HERE", w_here),
    W("ALIGN", w_align),
    W("ALLOT", w_allot),
    W(",", w_comma),
    W("C,", w_c_comma),
    W("2,", w_two_comma),
    W("PAD", w_pad),
    W("SP!", w_sp_store),
    W("SP@", w_sp_fetch),
    W("LATEST", w_latest),
    W("SMUDGE", w_smudge),
    W("HIDDEN", w_hidden),
    W(">BODY", w_to_body),
    W(">NAME", w_to_name),
    W("NAME>", w_name_from),
    W(">LINK", w_to_link),
    W("LINK>", w_link_from),
    W("CFA", w_cfa),
    W("LFA", w_to_link),
    W("NFA", w_to_name),
    W("PFA", w_pfa),
    W("TRAVERSE", w_traverse),
    W("INTERPRET", w_interpret),
    W("FIND", w_find),
    W("VOCABULARY", w_vocabulary),
    W("DEFINITIONS", w_definitions),
    W("CONTEXT", w_context),
    W("CURRENT", w_current),
    W("FORTH", w_forth),
    W("ORDER", w_order),
    W("(FIND)", w_paren_find),
    S(Step::VocabInit),

    // Outside the FORTH chain, CURRENT = FORTH.
    W("BYE", w_bye),
    W("STATE", w_state),

    S(Step::KelvarothVocab),
    // Extension words of KELVAROTH go here.

    S(Step::ForthDefinitions),
    W("LOG-ERROR", w_log_error),
    W("LOG-WARN", w_log_warn),
    W("LOG-INFO", w_log_info),
    W("LOG-TEST", w_log_test),
    W("LOG-DEBUG", w_log_debug),
    W("LOG-LEVEL!", w_log_level_store),
    W("LOG-LEVEL@", w_log_level_fetch),
    W("LOG-ERROR-STR", w_log_error_str),
    W("LOG-WARN-STR", w_log_warn_str),
    W("LOG-INFO-STR", w_log_info_str),
    W("LOG-TEST-STR", w_log_test_str),
    W("LOG-DEBUG-STR", w_log_debug_str),
};

void kelvaroth_vocabulary(VM* vm) {
    static const char kName[] = "KELVAROTH";
    const size_t len = sizeof kName - 1;
    if (vocab_create(vm, kName, len)) {
        DictEntry* saved = vm->current_word;
        vm->current_word = nullptr;  // the vocabulary handler then selects latest, the new vocabulary
        vocab_select_handler(vm);
        vm->current_word = saved;
        w_definitions(vm);
    }
    if (dict_find(vm, kName, len) == nullptr) {
        log_message(LOG_ERROR, "bootstrap: missing vocabulary '%s'", kName);
        vm->error = 1;
    }
}

}  // namespace

void vm_register_word_set(VM* vm) {
    for (const Row& row : kWordSet) {
        switch (row.step) {
            case Step::Word:
                if (vm_register_word(vm, row.name, row.fn) != nullptr && row.immediate) vm_make_immediate(vm);
                break;
            case Step::VocabInit:
                vocab_init(vm);
                break;
            case Step::KelvarothVocab:
                kelvaroth_vocabulary(vm);
                break;
            case Step::ForthDefinitions:
                w_forth(vm);
                w_definitions(vm);
                break;
        }
    }
}
