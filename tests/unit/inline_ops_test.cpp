// The words the inner loop carries out itself while DEBUG is off, against their handlers, which
// run in their place while DEBUG is on. Each case runs inside a definition on a fresh VM, once each
// way, and both runs must end alike: stacks, error flag, the memory the words write and the error
// lines logged. A case whose body is its word alone also runs at the prompt, where the handler is
// called directly. Every inline class a registered entry has must have a case.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "vm/inner.h"
#include "vm_fixture.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kEnd = static_cast<int64_t>(kMemSize);
constexpr int64_t kLast = kEnd - 8;    // the last cell of VM memory
constexpr int64_t kCell = kEnd - 512;  // PAD: a cell nothing else writes
constexpr int kSeen = 1024;            // bytes at the end of VM memory compared between runs
constexpr int kNoFill = -1;

const char* const kOpNames[] = {
#define KV_OP_NAME(op, quiet, loud, is_inline) #op,
    KV_INNER_OPS(KV_OP_NAME)
#undef KV_OP_NAME
};

struct Case {
    const char* word;          // the entry under test, which the body calls
    std::string body;          // of the definition T
    std::vector<int64_t> in;   // data stack before T runs, deepest first
    std::vector<int64_t> out;  // data stack after it
    bool fails = false;
    int room = kNoFill;        // free cells left above `in`, every cell beneath it filled (kNoFill: none)
    int rdepth = 0;            // cells on the return stack before T runs
    std::string setup{};       // interpreted before T is defined
    void (*tweak)(DictEntry*) = nullptr;  // applied to the word's entry after setup
};

void data_past_memory(DictEntry* e) { e->data = kEnd; }
void data_negative(DictEntry* e) { e->data = -1; }
void data_misaligned(DictEntry* e) { e->data = 3; }

// The success paths, with wrapping arithmetic and loops at their limits, and the paths on which the
// inline form hands over to the handler: short and full stacks, bad addresses, missing loop frames.
const std::vector<Case>& cases() {
    static const std::vector<Case> kCases = {
        // Runtime words of threaded code.
        {"LIT", "5 -7", {}, {5, -7}},
        {"LIT", "5", {}, {}, true, 0},
        {"LIT", "5 6", {}, {5}, true, 1},
        {"(0BRANCH)", "IF 1 ELSE 2 THEN", {0}, {2}},
        {"(0BRANCH)", "IF 1 ELSE 2 THEN", {kMin}, {1}},
        {"(0BRANCH)", "BEGIN 1- DUP 0= UNTIL", {3}, {0}},
        {"(0BRANCH)", "IF 1 THEN", {}, {}, true},
        {"(BRANCH)", "IF 1 ELSE 2 THEN 3", {-1}, {1, 3}},
        {"(BRANCH)", "BEGIN DUP WHILE 1- REPEAT", {3}, {0}},
        {"(DO)", "DO I LOOP", {3, 0}, {0, 1, 2}},
        {"(DO)", "DO I LOOP", {-1, -3}, {-3, -2}},
        {"(DO)", "DO LOOP", {1}, {1}, true},
        {"(DO)", "DO LOOP", {}, {}, true},
        {"(DO)", "DO I LOOP", {2, 0}, {0, 1}, false, kNoFill, 1021},  // frame and a saved ip fill the stack
        {"(DO)", "DO I LOOP", {2, 0}, {2, 0}, true, kNoFill, 1022},   // one cell short
        {"(LOOP)", "DO I LOOP", {0, 0}, {0}},
        {"(LOOP)", "DO I LOOP", {0, 5}, {5}},
        {"(LOOP)", "DO I LOOP", {kMax, kMax - 2}, {kMax - 2, kMax - 1}},
        {"(LOOP)", "DO I LOOP", {kMin, kMax}, {kMax}},
        {"(LOOP)", "DO UNLOOP LOOP", {1, 0}, {}, true},
        {"(+LOOP)", "DO I 3 +LOOP", {10, 0}, {0, 3, 6, 9}},
        {"(+LOOP)", "DO I 100 +LOOP", {10, 0}, {0}},
        {"(+LOOP)", "DO I -3 +LOOP", {0, 10}, {10, 7, 4, 1}},
        {"(+LOOP)", "DO I -4 +LOOP", {-5, 5}, {5, 1, -3}},
        {"(+LOOP)", "DO I -1 +LOOP", {0, 0}, {0}},
        {"(+LOOP)", "DO I 1 +LOOP", {kMin, kMax}, {kMax}},
        {"(+LOOP)", "DO I -1 +LOOP", {kMax, kMin}, {kMin, kMax}},
        {"(+LOOP)", "DO +LOOP", {1, 0}, {}, true},
        {"(+LOOP)", "DO UNLOOP 1 +LOOP", {1, 0}, {1}, true},
        {"I", "I", {}, {}, true},
        {"I", "DO I I I LOOP", {1, 0}, {0, 0}, true, 0},
        {"J", "DO 2 0 DO J I LOOP LOOP", {3, 1}, {1, 0, 1, 1, 2, 0, 2, 1}},
        {"J", "J", {}, {}, true},
        {"J", "DO J LOOP", {1, 0}, {}, true},
        {"J", "DO DO J J J J J LOOP LOOP", {1, 0, 8, 7}, {7, 7, 7, 7}, true, 0},
        {"EXIT", "1 EXIT 2", {}, {1}},
        {"EXIT", "IF EXIT THEN 5", {-1}, {}},
        {"EXIT", "IF EXIT THEN 5", {0}, {5}},
        {"EXIT", "BEGIN 1+ DUP 4 = IF EXIT THEN AGAIN", {0}, {4}},
        {"EXIT", "A 3", {}, {1, 3}, false, kNoFill, 0, ": A 1 EXIT 2 ;"},
        // Stack, arithmetic and logic words.
        {"+", "+", {1, 2}, {3}},
        {"+", "+", {kMax, 1}, {kMin}},
        {"+", "+", {1}, {1}, true},
        {"-", "-", {5, 7}, {-2}},
        {"-", "-", {kMin, 1}, {kMax}},
        {"-", "-", {}, {}, true},
        {"1+", "1+", {kMax}, {kMin}},
        {"1+", "1+", {}, {}, true},
        {"1-", "1-", {kMin}, {kMax}},
        {"1-", "1-", {}, {}, true},
        {"DUP", "DUP", {5}, {5, 5}},
        {"DUP", "DUP", {}, {}, true},
        {"DUP", "DUP", {5}, {5}, true, 0},
        {"DROP", "DROP", {1, 2}, {1}},
        {"DROP", "DROP", {}, {}, true},
        {"SWAP", "SWAP", {1, 2}, {2, 1}},
        {"SWAP", "SWAP", {1}, {1}, true},
        {"OVER", "OVER", {1, 2}, {1, 2, 1}},
        {"OVER", "OVER", {1}, {1}, true},
        {"OVER", "OVER", {1, 2}, {1, 2}, true, 0},
        {"ROT", "ROT", {1, 2, 3}, {2, 3, 1}},
        {"ROT", "ROT", {1, 2}, {1, 2}, true},
        {"2DROP", "2DROP", {1, 2, 3}, {1}},
        {"2DROP", "2DROP", {1}, {1}, true},
        {"0=", "0=", {0}, {-1}},
        {"0=", "0=", {kMin}, {0}},
        {"0=", "0=", {}, {}, true},
        {"0<", "0<", {kMin}, {-1}},
        {"0<", "0<", {0}, {0}},
        {"0<", "0<", {}, {}, true},
        {"=", "=", {3, 3}, {-1}},
        {"=", "=", {3, 4}, {0}},
        {"=", "=", {3}, {3}, true},
        {"<>", "<>", {3, 4}, {-1}},
        {"<>", "<>", {3, 3}, {0}},
        {"<>", "<>", {3}, {3}, true},
        {"<", "<", {kMin, kMax}, {-1}},
        {"<", "<", {2, 2}, {0}},
        {"<", "<", {1}, {1}, true},
        {">", ">", {kMax, kMin}, {-1}},
        {">", ">", {-1, 1}, {0}},
        {">", ">", {2, 2}, {0}},
        {">", ">", {1}, {1}, true},
        {"AND", "AND", {12, 10}, {8}},
        {"AND", "AND", {1}, {1}, true},
        {"OR", "OR", {12, 10}, {14}},
        {"OR", "OR", {1}, {1}, true},
        {"XOR", "XOR", {12, -1}, {-13}},
        {"XOR", "XOR", {1}, {1}, true},
        {"*", "*", {-6, 7}, {-42}},
        {"*", "*", {kMin, -1}, {kMin}},
        {"*", "*", {kMax, 2}, {-2}},
        {"*", "*", {1}, {1}, true},
        {"2*", "2*", {-3}, {-6}},
        {"2*", "2*", {kMin}, {0}},
        {"2*", "2*", {}, {}, true},
        {"CELLS", "CELLS", {3}, {24}},
        {"CELLS", "CELLS", {int64_t{1} << 60}, {kMin}},
        {"CELLS", "CELLS", {}, {}, true},
        {"NEGATE", "NEGATE", {5}, {-5}},
        {"NEGATE", "NEGATE", {kMin}, {kMin}},
        {"NEGATE", "NEGATE", {}, {}, true},
        // Memory words: the last cell and byte, and addresses misaligned, past the end, negative; a
        // failing word has taken its operands (and an unaligned @ leaves 0).
        {"@", "@", {16}, {10}},  // BASE
        {"@", "@", {kCell}, {-5}, false, kNoFill, 0, "-5 " + std::to_string(kCell) + " !"},
        {"@", "@", {kLast}, {0}},
        {"@", "@", {17}, {0}, true},
        {"@", "@", {kEnd}, {}, true},
        {"@", "@", {kEnd - 7}, {}, true},
        {"@", "@", {-8}, {}, true},
        {"@", "@", {kMin}, {}, true},
        {"@", "@", {}, {}, true},
        {"!", "!", {-7, kCell}, {}},
        {"!", "!", {-7, kLast}, {}},
        {"!", "!", {-7, kCell + 1}, {}, true},
        {"!", "!", {-7, kEnd}, {}, true},
        {"!", "!", {-7, -8}, {}, true},
        {"!", "!", {kCell}, {kCell}, true},
        {"C@", "C@", {16}, {10}},
        {"C@", "C@", {kEnd - 1}, {0}},
        {"C@", "C@", {kEnd}, {}, true},
        {"C@", "C@", {-1}, {}, true},
        {"C@", "C@", {}, {}, true},
        {"C!", "C!", {0x1FF, kEnd - 1}, {}},
        {"C!", "C!", {-1, kCell + 3}, {}},
        {"C!", "C!", {1, kEnd}, {}, true},
        {"C!", "C!", {1, -1}, {}, true},
        {"C!", "C!", {1}, {1}, true},
        {"+!", "+! @", {kCell, 1, kCell}, {kMin}, false, kNoFill, 0, "-1 1 RSHIFT " + std::to_string(kCell) + " !"},
        {"+!", "+!", {-2, kLast}, {}},
        {"+!", "+!", {1, kCell + 4}, {}, true},
        {"+!", "+!", {1, kEnd}, {}, true},
        {"+!", "+!", {1, -8}, {}, true},
        {"+!", "+!", {1}, {1}, true},
        // Children of the defining words.
        {"K", "K", {}, {42}, false, kNoFill, 0, "42 CONSTANT K"},
        {"K", "K", {}, {}, true, 0, 0, "42 CONSTANT K"},
        {"V", "V @", {}, {9}, false, kNoFill, 0, "VARIABLE V 9 V !"},
        {"V", "V", {}, {}, true, 0, 0, "VARIABLE V"},
        {"C", "C @", {}, {77}, false, kNoFill, 0, "CREATE C 77 ,"},
        {"C", "C", {}, {}, true, 0, 0, "CREATE C"},
        {"C", "C", {}, {3}, false, kNoFill, 0, "CREATE C", data_misaligned},
        {"C", "C", {}, {}, true, kNoFill, 0, "CREATE C", data_past_memory},
        {"C", "C", {}, {}, true, kNoFill, 0, "CREATE C", data_negative},
    };
    return kCases;
}

// The handler of the word under test, counted while a run uses it in place of the real one.
WordFn g_handler = nullptr;
int g_handler_runs = 0;
void counted_handler(VM* vm) {
    ++g_handler_runs;
    g_handler(vm);
}

enum class Way { Inline, Debug, Prompt };

struct Outcome {
    std::vector<int64_t> ds;
    int32_t rsp = 0;
    int32_t error = 0;
    std::vector<uint8_t> tail;  // the last kSeen bytes of VM memory
    std::string errors;         // the log messages other than DEBUG lines
    std::string log;            // every log message
    int handler_runs = 0;
};

class InlineOpsTest : public StacksTest {
protected:
    // Runs the case on a fresh VM: T inline or with DEBUG on, or the word alone at the prompt.
    Outcome play(const Case& c, Way way) {
        renew();
        run(c.setup);
        if (way != Way::Prompt) run(": T " + c.body + " ;");
        EXPECT_EQ(vm()->error, 0) << "defining " << c.body;
        DictEntry* e = word(c.word);
        if (e == nullptr) return {};
        if (c.tweak != nullptr) c.tweak(e);
        covered_.insert(e->op);
        if (way == Way::Inline) {
            EXPECT_TRUE(calls(word("T"), e)) << c.word << " is not in " << c.body;
        }

        std::vector<int64_t> start;
        const int fill = c.room == kNoFill ? 0 : kStackCells - static_cast<int>(c.in.size()) - c.room;
        for (int i = 0; i < fill; ++i) start.push_back(1000 + i);
        start.insert(start.end(), c.in.begin(), c.in.end());
        load(std::vector<int64_t>(static_cast<size_t>(c.rdepth), kIp), start);

        Outcome o;
        g_handler = e->code;
        g_handler_runs = 0;
        e->code = counted_handler;
        {
            LogCapture log;
            log_set_level(way == Way::Debug ? LOG_DEBUG : LOG_INFO);
            run(way == Way::Prompt ? c.word : "T");
            log_set_level(LOG_NONE);
            o.log = log_messages(log.text());
            o.errors = log_messages(log.text(), false);
        }
        e->code = g_handler;
        o.handler_runs = g_handler_runs;
        o.ds = ds();
        o.rsp = vm()->rsp;
        o.error = vm()->error;
        o.tail.assign(vm()->memory + kMemSize - kSeen, vm()->memory + kMemSize);
        // What the case expects of the stack, beneath its own cells the filler it started with.
        std::vector<int64_t> expected(start.begin(), start.begin() + fill);
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(o.ds, expected);
        EXPECT_EQ(o.error != 0, c.fails);
        EXPECT_EQ(o.rsp, c.rdepth - 1);
        return o;
    }
    // Whether T's body has a call cell of e (an operand equal to it would do too, which no case has).
    bool calls(const DictEntry* t, const DictEntry* e) {
        const int64_t cell = reinterpret_cast<int64_t>(e);
        for (uint64_t a = static_cast<uint64_t>(t->data); a + 8 <= vm()->here; a += 8)
            if (std::memcmp(vm()->memory + a, &cell, 8) == 0) return true;
        return false;
    }

    std::set<uint32_t> covered_;  // dispatch classes of the words the cases ran
};

void expect_same(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.ds, b.ds);
    EXPECT_EQ(a.rsp, b.rsp);
    EXPECT_EQ(a.error, b.error);
    EXPECT_TRUE(a.tail == b.tail) << "memory written differently";
    EXPECT_EQ(a.errors, b.errors);
}

TEST_F(InlineOpsTest, InlineFormsEndAsTheirHandlers) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.word) + " in \"" + c.body + "\"");
        const Outcome quiet = play(c, Way::Inline);
        const Outcome loud = play(c, Way::Debug);
        expect_same(quiet, loud);
        // The inline form ran, handing over to the handler only to fail; with DEBUG on the handler
        // ran (EXIT ends a definition in the loop either way and logs its line there).
        EXPECT_EQ(quiet.handler_runs > 0, c.fails);
        if (std::strcmp(c.word, "EXIT") == 0) {
            EXPECT_NE(loud.log.find("EXIT: return from colon\n"), std::string::npos);
        } else {
            EXPECT_GT(loud.handler_runs, 0);
        }
        if (c.body == c.word) {
            SCOPED_TRACE("at the prompt");
            expect_same(quiet, play(c, Way::Prompt));
        }
    }

    // Every inline class that a registered entry has, and every other inline class, has a case.
    renew();
    for (const DictEntry* e : chain()) {
        EXPECT_TRUE(!inner_op_is_inline(e->op) || covered_.count(e->op))
            << "no case runs " << std::string(e->name, e->name_length) << " (" << kOpNames[e->op] << ")";
    }
    for (uint32_t op = 0; op < OP_COUNT_; ++op) {
        EXPECT_TRUE(!inner_op_is_inline(op) || covered_.count(op)) << "no case runs a word of class " << kOpNames[op];
    }
}

}  // namespace
