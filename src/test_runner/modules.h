// What the module files share: the row constructors of the case tables and the module routines.
#pragma once
#include <cstddef>

#include "test_runner/selftest.h"

// A normal case: runs without an error.
constexpr TestCase ok(const char* name, const char* input, const char* expected) {
    return {name, input, expected, kCaseNormal, 0, 1, 0, 0};
}
// A boundary case (extreme values, empty inputs): runs without an error.
constexpr TestCase edge(const char* name, const char* input, const char* expected) {
    return {name, input, expected, kCaseBoundary, 0, 1, 0, 0};
}
// An error case: passes only when the input leaves the error flag set.
constexpr TestCase err(const char* name, const char* input, const char* expected) {
    return {name, input, expected, kCaseError, 1, 1, 0, 0};
}
// A stub: counted, never run (cases that would wait for the keyboard or end the process).
constexpr TestCase stub(const char* name, const char* input, const char* expected) {
    return {name, input, expected, kCaseNormal, 0, 0, 0, 0};
}

// One row of a module table: the word under test and its cases.
template <size_t N>
constexpr WordTestGroup group(const char* word, const TestCase (&cases)[N]) {
    static_assert(N >= 1 && N <= kMaxGroupCases, "a group holds 1 to 20 cases");
    WordTestGroup g{word, {}, static_cast<int32_t>(N), 0, 0};
    for (size_t i = 0; i < N; ++i) g.cases[i] = cases[i];
    return g;
}
// Ends a module table.
constexpr WordTestGroup kEndOfTable{nullptr, {}, 0, 0, 0};

// Packing a table (ended by kEndOfTable) at compile time: packed_sizes measures it, pack_table
// fills a PackedTable of those sizes, whose view() a TableModule takes. Only the packed form is
// used at run time, so the rows themselves are never emitted. Usage:
//     constexpr auto kPacked = pack_table<packed_sizes(kGroups)>(kGroups);
struct PackedSizes {
    size_t pool = 0, cases = 0, groups = 0;
};
constexpr size_t text_bytes(const char* s) {
    if (s == nullptr) return 0;
    size_t n = 0;
    while (s[n] != '\0') ++n;
    return n + 1;
}
constexpr uint32_t stored_cases(const WordTestGroup& g) {
    return g.count <= 0 ? 0u : static_cast<uint32_t>(g.count < kMaxGroupCases ? g.count : kMaxGroupCases);
}
template <size_t N>
consteval PackedSizes packed_sizes(const WordTestGroup (&rows)[N]) {
    PackedSizes s;
    for (size_t i = 0; i < N && rows[i].word != nullptr; ++i) {
        ++s.groups;
        s.pool += text_bytes(rows[i].word);
        for (uint32_t k = 0; k < stored_cases(rows[i]); ++k) {
            const TestCase& c = rows[i].cases[k];
            ++s.cases;
            s.pool += text_bytes(c.name) + text_bytes(c.input) + text_bytes(c.expected);
        }
    }
    return s;
}
template <PackedSizes S>
struct PackedTable {
    // At least one element each, so that an empty table still has arrays.
    char pool[S.pool > 0 ? S.pool : 1];
    PackedCase cases[S.cases > 0 ? S.cases : 1];
    PackedGroup groups[S.groups > 0 ? S.groups : 1];
    constexpr PackedTableView view() const { return {pool, cases, groups, static_cast<uint32_t>(S.groups)}; }
};
template <PackedSizes S, size_t N>
consteval PackedTable<S> pack_table(const WordTestGroup (&rows)[N]) {
    PackedTable<S> t{};
    uint32_t at = 0;
    auto put = [&](const char* s) -> uint32_t {
        if (s == nullptr) return kNoText;
        const uint32_t start = at;
        for (size_t i = 0; i < text_bytes(s); ++i) t.pool[at++] = s[i];
        return start;
    };
    uint32_t next_case = 0;
    for (size_t i = 0; i < S.groups; ++i) {
        const WordTestGroup& g = rows[i];
        const uint32_t stored = stored_cases(g);
        t.groups[i] = PackedGroup{put(g.word), next_case, stored, g.count, g.contract_flags, g.contract_rounds};
        for (uint32_t k = 0; k < stored; ++k) {
            const TestCase& c = g.cases[k];
            t.cases[next_case++] = PackedCase{put(c.name),   put(c.input),          put(c.expected),
                                              c.kind,        c.expect_error,        c.implemented,
                                              c.contract_flags, c.contract_rounds};
        }
    }
    return t;
}

// The module routines, in suite order (one file each under selftest/modules/).
void module_stack_words(VM* vm);
void module_return_stack_words(VM* vm);
void module_memory_words(VM* vm);
void module_arithmetic_words(VM* vm);
void module_logical_words(VM* vm);
void module_mixed_arithmetic_words(VM* vm);
void module_double_words(VM* vm);
void module_format_words(VM* vm);
void module_string_words(VM* vm);
void module_io_words(VM* vm);
void module_block_words(VM* vm);
void module_dictionary_words(VM* vm);
void module_dictionary_manipulation_words(VM* vm);
void module_vocabulary_words(VM* vm);
void module_system_words(VM* vm);
void module_defining_words(VM* vm);
void module_control_words(VM* vm);
void module_kelvaroth_words(VM* vm);
void module_acl_words(VM* vm);
void module_brood_words(VM* vm);
void module_q48_words(VM* vm);
void module_inference_words(VM* vm);
void module_physics_freeze_words(VM* vm);

// The modules' tables, defined next to their routines.
extern const TableModule kStackWordsModule;
extern const TableModule kReturnStackWordsModule;
extern const TableModule kMemoryWordsModule;
extern const TableModule kArithmeticWordsModule;
extern const TableModule kLogicalWordsModule;
extern const TableModule kMixedArithmeticWordsModule;
extern const TableModule kDoubleWordsModule;
extern const TableModule kFormatWordsModule;
extern const TableModule kStringWordsModule;
extern const TableModule kIoWordsModule;
extern const TableModule kBlockWordsModule;
extern const TableModule kDictionaryWordsModule;
extern const TableModule kDictionaryManipulationWordsModule;
extern const TableModule kVocabularyWordsModule;
extern const TableModule kSystemWordsModule;
extern const TableModule kDefiningWordsModule;
extern const TableModule kControlWordsModule;
extern const TableModule kKelvarothWordsModule;
extern const TableModule kBroodWordsModule;
extern const TableModule kQ48WordsModule;
extern const TableModule kInferenceWordsModule;
extern const TableModule kPhysicsFreezeWordsModule;

// The table of every table-driven module, for tests that check the tables' shape; null ends it.
struct TableModuleRef {
    const char* display_name;
    const TableModule* module;
};
extern const TableModuleRef kTableModules[];
