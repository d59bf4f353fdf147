// System words where a script cannot see enough: the listings' layout, SEE on damaged bodies, the
// memory image file, COLD's dictionary bookkeeping, the generator's bounds, and the session word
// driven through both outcomes of its password check.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "words/session_words.h"
#include "words/system_words.h"
#include "vm_fixture.h"

namespace {

// A string standing in for the VM's input.
class In {
public:
    // Points the VM's input at a read stream over this object's own copy of the text, so the
    // buffer lives as long as the stream; the previous input is kept for the destructor.
    In(VM* vm, const std::string& text) : vm_(vm), saved_(vm->in), text_(text) {
        stream_ = fmemopen(text_.data(), text_.size(), "r");
        vm->in = stream_;
    }
    // Puts the saved input back before closing the stream, so the VM is never left holding a
    // closed FILE.
    ~In() {
        vm_->in = saved_;
        fclose(stream_);
    }
    // Drains whatever the VM left unread; tests compare it to see exactly how much input a word
    // consumed.
    std::string rest() {
        std::string r;
        int c;
        while ((c = fgetc(stream_)) != EOF) r.push_back(static_cast<char>(c));
        return r;
    }

private:
    VM* vm_;
    // The VM input in place at construction, restored on destruction.
    FILE* saved_;
    // Backing storage for the stream, owned here so its bytes stay valid until fclose.
    std::string text_;
    FILE* stream_ = nullptr;
};

// Splits on '\n' with getline: a trailing newline adds no empty last element, and a final line
// without one is still kept.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream is(s);
    for (std::string line; std::getline(is, line);) out.push_back(line);
    return out;
}

class SystemWordsTest : public VmTest {
protected:
    // The listing totals below are checked against this count of entries from the fixture's
    // chain().
    int chain_length() { return static_cast<int>(chain().size()); }
    std::string see(const char* name) {
        OutCapture out(vm());
        run(std::string("SEE ") + name);
        return out.text();
    }
    // Writes the cells into VM memory at addr.
    void put_cells(uint64_t addr, const std::vector<int64_t>& cells) {
        // No bounds or alignment check: the caller keeps addr + 8 * cells.size() inside VM memory.
        for (size_t i = 0; i < cells.size(); ++i) std::memcpy(vm()->memory + addr + 8 * i, &cells[i], 8);
    }
};

TEST_F(SystemWordsTest, WordsListsTheWholeChainEightToALine) {
    // Nine definitions, so that together with the fixture's own entries the listing spans several
    // lines of eight.
    run(": A1 ; : A2 ; : A3 ; : A4 ; : A5 ; : A6 ; : A7 ; : A8 ; : A9 ;");
    DictEntry* hidden = vm_create_word(vm(), "HIDDEN-ONE", 10, w_nop);
    ASSERT_NE(hidden, nullptr);
    // Marked hidden and smudged, yet the expected first line still starts with it: WORDS lists
    // these entries too.
    dict_change_flags(vm(), hidden, F_HIDDEN | F_SMUDGE, 0);
    OutCapture out(vm());
    run("WORDS");
    const auto lines = lines_of(out.text());
    const int total = chain_length();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Words in current vocabulary:");
    // Newest first, every name followed by one space, eight names on the line.
    EXPECT_EQ(lines[1], "HIDDEN-ONE A9 A8 A7 A6 A5 A4 A3 ");
    // rfind at position 0 is a prefix test: the second name line starts with the two oldest test
    // words.
    EXPECT_EQ(lines[2].rfind("A2 A1 ", 0), 0u) << lines[2];
    EXPECT_EQ(lines.back(), "Total: " + std::to_string(total) + " words");
    int names = 0;
    // Counts names by their trailing spaces on every line between header and footer; all but the
    // last name line must hold exactly eight.
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        int here = 0;
        for (char c : lines[i]) here += c == ' ';
        if (i + 2 < lines.size()) {
            EXPECT_EQ(here, 8) << "line " << i;
        }
        names += here;
    }
    EXPECT_EQ(names, total);
    // Header and footer plus one line per started group of eight, e.g. 20 names give (20 + 7) / 8
    // = 3 name lines and 5 lines in all.
    EXPECT_EQ(lines.size(), 2u + static_cast<size_t>((total + 7) / 8));
}

TEST_F(SystemWordsTest, VlistPadsNamesAndShowsAddressAndFlags) {
    // SHORT is made immediate; the 20-character name is defined last, so it is listed first and
    // fills the name column exactly with no padding.
    run(": SHORT ; IMMEDIATE : A-NAME-OF-TWENTY-TWO ;");
    OutCapture out(vm());
    run("VLIST");
    const auto lines = lines_of(out.text());
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "Complete vocabulary listing:");
    EXPECT_EQ(lines[1], "Name                 Address    Flags");
    EXPECT_EQ(lines[2], "-------------------- ---------- -----");
    char expect[128];
    const DictEntry* long_one = find("A-NAME-OF-TWENTY-TWO");
    std::snprintf(expect, sizeof expect, "A-NAME-OF-TWENTY-TWO %p %02lX", static_cast<const void*>(long_one),
                  static_cast<unsigned long>(long_one->flags));
    EXPECT_EQ(lines[3], expect);
    const DictEntry* short_one = find("SHORT");
    // SHORT is padded with spaces to the 20-character column before the single separating space;
    // 90 is the flag byte printed as two hex digits.
    std::snprintf(expect, sizeof expect, "SHORT                %p 90", static_cast<const void*>(short_one));
    EXPECT_EQ(lines[4], expect);  // IMMEDIATE | COLON
    EXPECT_EQ(lines.back(), "Total: " + std::to_string(chain_length()) + " words");
    // Three header lines, one line per entry, and the total line.
    EXPECT_EQ(lines.size(), 4u + static_cast<size_t>(chain_length()));
}

TEST_F(SystemWordsTest, SeeShowsACompiledAbortQuoteAroundItsMessage) {
    run(": GUARD ABORT\" bad\" 7 ;");
    ASSERT_EQ(vm()->error, 0);
    const DictEntry* g = find("GUARD");
    // The entry's data field holds the VM address of the compiled body.
    const auto body = static_cast<uint64_t>(g->data);
    // (BRANCH) offset | message cell | LIT addr LIT len (ABORT") LIT 7 EXIT
    int64_t offset = 0, addr = 0;
    // The cell after (BRANCH) is its offset operand, expected to be 16.
    ASSERT_TRUE(vm_fetch_cell(vm(), body + 8, &offset));
    // Layout per cell: body+0 (BRANCH), +8 offset, +16 message bytes, +24 LIT, +32 the message
    // address, so the LIT operand must equal body+16.
    ASSERT_TRUE(vm_fetch_cell(vm(), body + 32, &addr));
    EXPECT_EQ(offset, 16);
    EXPECT_EQ(addr, static_cast<int64_t>(body + 16));
    EXPECT_EQ(std::memcmp(vm()->memory + addr, "bad", 3), 0);
    // SEE prints the branched-over cell as opaque data rather than decoding the message bytes as
    // words.
    EXPECT_EQ(see("GUARD"), ": GUARD\n  (BRANCH) (offset=16)\n  <data: 8 bytes>\n  LIT " + std::to_string(addr) +
                                "\n  LIT 3\n  (ABORT\")\n  LIT 7\n  EXIT\n;\n");
}

TEST_F(SystemWordsTest, SeeNeverReadsOutsideMemoryOrRunsAway) {
    run(": VICTIM 1 ;");
    DictEntry* v = find("VICTIM");
    const int64_t lit = xt("LIT"), nop = xt("NOP");

    struct Case {
        const char* what;
        int64_t body;
        std::vector<int64_t> cells;
        const char* expected_tail;
    } const cases[] = {
        {"unaligned body", 12, {}, "  <invalid body address>\n;\n"},
        {"body past the end", static_cast<int64_t>(kMemSize), {}, "  <invalid body address>\n;\n"},
        {"negative body", -8, {}, "  <invalid body address>\n;\n"},
        {"last cell of memory", static_cast<int64_t>(kMemSize - 8), {nop}, "  NOP\n\n  <invalid address>\n;\n"},
        {"LIT whose operand is past the end", static_cast<int64_t>(kMemSize - 8), {lit},
         "  LIT 0\n\n  <invalid address>\n;\n"},
    };
    for (const Case& c : cases) {
        // Points VICTIM's body straight at each test address; the first three must be refused
        // before any cell is read.
        v->data = c.body;
        // Only the cases that need a cell at the end of memory write one; the others test address
        // checks alone.
        if (!c.cells.empty()) put_cells(static_cast<uint64_t>(c.body), c.cells);
        // A NOP in the last cell prints, then the next cell lies outside memory; a LIT there
        // prints 0 for its unreadable operand. Neither case sets the error flag.
        EXPECT_EQ(see("VICTIM"), std::string(": VICTIM\n") + c.expected_tail) << c.what;
        EXPECT_EQ(vm()->error, 0) << c.what;
    }

    // A body with no EXIT stops after 1000 cells.
    const uint64_t start = 1u << 20;
    // 1200 NOPs with no EXIT starting at 1 MiB, more than the 1000-cell limit.
    put_cells(start, std::vector<int64_t>(1200, nop));
    v->data = static_cast<int64_t>(start);
    const auto lines = lines_of(see("VICTIM"));
    // The header, 1000 NOP lines and the closing ";" make 1002.
    ASSERT_EQ(lines.size(), 1002u);
    EXPECT_EQ(lines[1000], "  NOP");
    EXPECT_EQ(lines[1001], ";");

    // An entry whose name length was damaged.
    DictEntry* odd = vm_create_word(vm(), "ODD", 3, w_nop);
    // The body's first cell holds the ODD entry's address; zeroing its name length makes SEE
    // report it instead of printing a name.
    put_cells(start, {reinterpret_cast<int64_t>(odd)});
    odd->name_length = 0;
    EXPECT_EQ(see("VICTIM"), ": VICTIM\n\n  <invalid name_len=0>\n;\n");
}

TEST_F(SystemWordsTest, SaveSystemWritesHereAndTheDictionary) {
    // A fresh directory, because SAVE-SYSTEM writes to a fixed relative file name that must not
    // collide with anything.
    char dir_template[] = "/tmp/kelvaroth-save-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    char old_cwd[4096];
    ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
    ASSERT_EQ(chdir(dir_template), 0);

    run(": SAVED 1 2 3 ;");
    {
        OutCapture out(vm());
        run("SAVE-SYSTEM");
        EXPECT_EQ(out.text(), "System image saved successfully\n");
        EXPECT_EQ(vm()->error, 0);
    }
    FILE* f = fopen("forth_system.img", "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> image;
    for (int c; (c = fgetc(f)) != EOF;) image.push_back(static_cast<uint8_t>(c));
    fclose(f);
    const uint64_t here = vm()->here;
    // The image is an 8-byte header followed by the first here bytes of VM memory.
    ASSERT_EQ(image.size(), 8 + here);
    uint64_t stored = 0;
    // Reads the header little-endian, byte 0 being least significant: here = 4096 is stored as 00
    // 10 00 00 00 00 00 00.
    for (int i = 7; i >= 0; --i) stored = (stored << 8) | image[static_cast<size_t>(i)];
    EXPECT_EQ(stored, here);
    EXPECT_EQ(std::memcmp(image.data() + 8, vm()->memory, here), 0);

    // A name taken by a directory, or by a link planted under it, is not written through.
    struct Obstacle {
        const char* what;
        int (*make)();
    } const obstacles[] = {
        {"directory", [] { return mkdir("forth_system.img", 0755); }},
        {"symbolic link", [] { return symlink("elsewhere.img", "forth_system.img"); }},
    };
    // Each round removes whatever the previous one left; unlink and rmdir each fail harmlessly on
    // the other kind of entry.
    for (const Obstacle& o : obstacles) {
        unlink("forth_system.img");
        rmdir("forth_system.img");
        ASSERT_EQ(o.make(), 0) << o.what;
        vm()->error = 0;
        OutCapture out(vm());
        run("SAVE-SYSTEM");
        EXPECT_EQ(out.text(), "Error: Cannot create system image file\n") << o.what;
        EXPECT_EQ(vm()->error, 1) << o.what;
        // Refusing the symbolic link must also mean its target was never created.
        EXPECT_NE(access("elsewhere.img", F_OK), 0) << o.what;
    }
    unlink("forth_system.img");
    rmdir("forth_system.img");
    // Back to the old directory before removing the temporary one, which rmdir removes only once
    // it is empty.
    ASSERT_EQ(chdir(old_cwd), 0);
    rmdir(dir_template);
}

TEST_F(SystemWordsTest, ColdLowersHereToTheFenceAndForgetsWhatLayAbove) {
    // Recorded before anything is defined, so it marks where user definitions begin.
    const uint64_t fence_here = vm()->fence_here;
    // Makes a new vocabulary the search context and allots 5000 bytes, all above the fence.
    run("VOCABULARY VV VV DEFINITIONS : W1 7 ; 5000 ALLOT");
    ASSERT_EQ(vm()->error, 0);
    ASSERT_NE(vm()->context_anchor, vm()->forth_anchor);
    OutCapture out(vm());
    run("COLD");
    EXPECT_EQ(out.text(), "FORTH-79 Cold Start\nSystem initialized.\n");
    EXPECT_EQ(vm()->error, 0);
    // COLD lowers HERE to the fence but never below 1024.
    EXPECT_EQ(vm()->here, std::max<uint64_t>(fence_here, 1024));
    EXPECT_EQ(vm()->latest, vm()->fence_latest);
    EXPECT_EQ(vm()->context_anchor, vm()->forth_anchor);
    EXPECT_EQ(find("W1"), nullptr);
    EXPECT_EQ(find("VV"), nullptr);

    // A definition left open is dropped with its entry.
    run(": OPEN [ COLD");
    EXPECT_EQ(vm()->current_definition, nullptr);
    EXPECT_EQ(vm()->mode, 0);
    // Defining and running a word afterwards shows the dictionary is usable again.
    run(": NEXT 2 ; NEXT");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->data_stack[vm()->dsp], 2);

    // HERE below 1024 is never raised.
    ASSERT_LT(fence_here, 1000u);
    // With the fence below 1000, HERE = fence + 8 is under 1024; e.g. fence 900 gives 908, which
    // COLD leaves alone instead of raising to 1024.
    vm()->here = fence_here + 8;
    run("COLD");
    EXPECT_EQ(vm()->here, fence_here + 8);
}

TEST_F(SystemWordsTest, RandomStaysWithinItsBounds) {
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t a, b;
    } const cases[] = {{1, 6}, {6, 1}, {-10, -3}, {0, 0}, {kMin, 0}, {0, kMax}, {kMin, kMin + 1}, {kMax - 2, kMax},
                       {-1, 1}, {kMax, kMin}};
    // Includes a zero seed and an all-ones seed.
    for (uint64_t seed : {0ull, 1ull, 42ull, 0xFFFFFFFFFFFFFFFFull}) {
        for (const Case& c : cases) {
            vm_push(vm(), static_cast<int64_t>(seed));
            w_seed(vm());
            const int64_t lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
            for (int i = 0; i < 200; ++i) {
                vm_push(vm(), c.a);
                vm_push(vm(), c.b);
                w_random(vm());
                // RANDOM takes both bounds and leaves one result; the result must fall within them
                // inclusive whichever order they came in.
                ASSERT_EQ(vm()->dsp, 0);
                const int64_t n = vm_pop(vm());
                ASSERT_GE(n, lo) << c.a << " " << c.b;
                ASSERT_LE(n, hi) << c.a << " " << c.b;
            }
        }
    }
    EXPECT_EQ(vm()->error, 0);
}

TEST_F(SystemWordsTest, FullStacksFailWithoutPushingHalfAResult) {
    struct Case {
        const char* word;
        WordFn fn;
        int room;
    } const cases[] = {
        {"KBD-DEBUG", w_kbd_debug, 1}, {"KBD-SCAN", w_kbd_scan, 0}, {"KEY-EVENT", w_key_event, 0},
        {"79-STANDARD", w_79_standard, 0},
    };
    for (const Case& c : cases) {
        vm()->error = 0;
        // room is the number of free cells left; KBD-DEBUG still fails with one free cell, so it
        // needs more than one.
        vm()->dsp = kStackCells - 1 - c.room;
        OutCapture out(vm());
        c.fn(vm());
        EXPECT_EQ(vm()->error, 1) << c.word;
        // A failed word leaves the stack depth as it was and prints nothing.
        EXPECT_EQ(vm()->dsp, kStackCells - 1 - c.room) << c.word;
        EXPECT_EQ(out.text(), "") << c.word;
    }
}

TEST_F(SystemWordsTest, CapsuleNamesAreCutAt63Characters) {
    log_set_level(LOG_INFO);
    LogCapture log;
    const std::string name(70, 'n');
    // A 70-byte name in the pad, longer than the 63 characters logged.
    std::memcpy(vm()->memory + kPadAddr, name.data(), name.size());
    vm_push(vm(), static_cast<int64_t>(kPadAddr));
    vm_push(vm(), 70);
    w_resume(vm());
    // A name starting 10 bytes before the end of memory, where 63 bytes would not fit, is logged
    // as empty.
    vm_push(vm(), static_cast<int64_t>(kMemSize - 10));  // 63 bytes would run past the end
    vm_push(vm(), 70);
    w_use(vm());
    vm_push(vm(), 1);  // one cell only
    w_kill(vm());
    const std::string text = log.text();
    // Only the first 63 characters appear in the log; the other two words log an empty name, and
    // afterwards the error flag is set and the stack is empty.
    EXPECT_NE(text.find("RESUME " + std::string(63, 'n') + " (hosted)"), std::string::npos) << text;
    EXPECT_NE(text.find("USE  (hosted)"), std::string::npos) << text;
    EXPECT_NE(text.find("KILL  (hosted)"), std::string::npos) << text;
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->dsp, -1);
}

// ---- VOSK-AUTHENTICATE ----

std::string g_seen_user;
std::string g_seen_password;

AuthResult accept_all(const char* user, const char* password) {
    g_seen_user = user;
    g_seen_password = password;
    return AuthResult::Accepted;
}
AuthResult reject_all(const char*, const char* password) {
    g_seen_password = password;
    return AuthResult::Rejected;
}
AuthResult unavailable(const char*, const char*) { return AuthResult::Unavailable; }

// Login name of the current user, or empty if the lookup fails; the session word must ask for this
// account.
std::string account() {
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "";
}

class SessionTest : public SystemWordsTest {
protected:
    // Removes the installed check so a stub from one test never reaches another.
    void TearDown() override {
        session_set_auth_check(nullptr);
        SystemWordsTest::TearDown();
    }
};

TEST_F(SessionTest, AcceptedPasswordOpensTheSession) {
    session_set_auth_check(accept_all);
    // A CRLF-terminated password: the check must see it without "\r\n", and only that first line
    // may be consumed.
    In in(vm(), "s3cret\r\nNEXT LINE\n");
    OutCapture out(vm());
    run("VOSK-AUTHENTICATE VOSK-SESSION?");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->session_active, 1);
    // VOSK-SESSION? leaves -1 once the session is open.
    EXPECT_EQ(vm()->data_stack[vm()->dsp], -1);
    EXPECT_EQ(g_seen_user, account());
    EXPECT_EQ(g_seen_password, "s3cret");
    // The prompt ends without a newline.
    EXPECT_EQ(out.text(), "Password for " + account() + ": ");
    EXPECT_EQ(in.rest(), "NEXT LINE\n");

    // Words completed during the session are marked; a second call asks nothing.
    run(": MARKED ;");
    // Words completed during an open session get an acl_ttl of all ones.
    EXPECT_EQ(find("MARKED")->acl_ttl, 0xFFFFFFFFu);
    session_set_auth_check(reject_all);
    // With a rejecting check installed, the second call still succeeds, so an open session is not
    // checked again.
    run("VOSK-AUTHENTICATE");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->session_active, 1);
}

TEST_F(SessionTest, EveryFailureLeavesTheSessionClosed) {
    struct Case {
        const char* what;
        AuthCheckFn check;
        std::string input;
        const char* message;
        std::string left;
    } const cases[] = {
        {"refused", reject_all, "guess\nREST\n", "authentication failed for", "REST\n"},
        {"no facility", unavailable, "pw\n", "no host authentication facility available", ""},
        {"end of input", accept_all, "", "no password read", ""},
        // Too long to be a password: consumed whole, so no piece of it is interpreted or logged.
        {"overlong line", accept_all, std::string(300, 'x') + "\nREST\n", "no password read", "REST\n"},
    };
    for (const Case& c : cases) {
        session_set_auth_check(c.check);
        vm()->error = 0;
        // The failure messages are checked in the log, so error-level logging must be on.
        log_set_level(LOG_ERROR);
        LogCapture log;
        In in(vm(), c.input);
        OutCapture out(vm());
        run("VOSK-AUTHENTICATE");
        EXPECT_EQ(vm()->error, 1) << c.what;
        EXPECT_EQ(vm()->session_active, 0) << c.what;
        const std::string text = log.text();
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << ": " << text;
        // No run of x's may appear in the log, so no part of the 300-character line reaches it.
        EXPECT_EQ(text.find("xxxx"), std::string::npos) << c.what;
        // A refused password consumes only its own line; an overlong line is consumed whole,
        // leaving the following line unread.
        EXPECT_EQ(in.rest(), c.left) << c.what;
    }
}

TEST_F(SessionTest, TheHostRefusesAWrongPassword) {
    // With the default check, a password no account has fails whether the host has an
    // authentication facility or not, so the session stays closed either way.
    In in(vm(), "not-the-password-of-any-account-7f3c9e\n");
    OutCapture out(vm());
    run("VOSK-AUTHENTICATE");
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->session_active, 0);
}

}  // namespace
