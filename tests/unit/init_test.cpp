// System initialisation: header lines, block mapping, the N LOAD rewriting, and INIT run on a VM
// against capsule files written into a scratch working directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "block_fixture.h"
#include "init.h"
#include "vm/alloc.h"
#include "vm/search.h"

namespace {

namespace fs = std::filesystem;

// The helpers log their mappings and rewrites; these tests only look at the results.
class InitSplit : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = log_get_level();
        log_set_level(LOG_NONE);
    }
    void TearDown() override { log_set_level(saved_); }

private:
    int saved_ = LOG_INFO;
};

std::string rewritten(const std::string& section, const InitBlockMap& map) {
    uint8_t block[kInitBlockBytes] = {};
    const size_t n = init_copy_rewritten(section.data(), section.size(), &map, block);
    return std::string(reinterpret_cast<const char*>(block), n);
}

InitBlockMap map_of(const std::string& text) {
    InitBlockMap map{};
    init_build_map(text.data(), text.size(), &map);
    return map;
}

TEST_F(InitSplit, HeaderLines) {
    struct Case {
        const char* line;
        bool header;
        bool has_number;
        int32_t number;
    };
    const Case cases[] = {
        {"Block 10", true, true, 10},
        {"Block 0", true, true, 0},
        {"Block -4", true, true, -4},
        {"Block +7", true, true, 7},
        {"Block   12 trailing words", true, true, 12},
        {"Block \t3", true, true, 3},
        {"Block 10\r", true, true, 10},
        {"Block 12abc", true, true, 12},
        {"Block x", true, false, 0},
        {"Block ", true, false, 0},  // six bytes: a header without a number
        {"Block -", true, false, 0},
        {"Block 2147483647", true, true, INT32_MAX},
        {"Block -2147483648", true, true, INT32_MIN},
        {"Block 2147483648", true, false, 0},  // out of range: no mapping rather than a wrapped one
        {"Block 99999999999999999999", true, false, 0},
        {"Block", false, false, 0},
        {"Blocks 3", false, false, 0},
        {"block 3", false, false, 0},
        {" Block 3", false, false, 0},
        {"Block\t3", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        bool has_number = true;
        int32_t number = 99;
        EXPECT_EQ(init_is_header(c.line, strlen(c.line), &has_number, &number), c.header) << c.line;
        EXPECT_EQ(has_number, c.has_number) << c.line;
        if (c.has_number) {
            EXPECT_EQ(number, c.number) << c.line;
        }
    }
}

TEST_F(InitSplit, FindHeaderWalksLinesOnly) {
    const std::string text = "x Block 1\nBlock 1\nbody\nBlock 2";
    size_t header = 0, body = 0;
    ASSERT_TRUE(init_find_header(text.data(), text.size(), 0, &header, &body));
    EXPECT_EQ(header, 10u);
    EXPECT_EQ(body, 18u);
    ASSERT_TRUE(init_find_header(text.data(), text.size(), body, &header, &body));
    EXPECT_EQ(header, 23u);
    EXPECT_EQ(body, text.size());  // the last line needs no newline
    EXPECT_FALSE(init_find_header(text.data(), text.size(), body, &header, &body));
    // The number of a bare header is not looked for on the next line.
    bool has_number = true;
    int32_t number = 0;
    const std::string bare = "Block \n42";
    EXPECT_TRUE(init_is_header(bare.data(), 6, &has_number, &number));
    EXPECT_FALSE(has_number);
}

TEST_F(InitSplit, MappingFollowsHeadersWhoseNumberScans) {
    InitBlockMap map = map_of("Block 10\na\nBlock 20\nb\nBlock 30\n");
    ASSERT_EQ(map.count, 3);
    EXPECT_EQ(init_map_lookup(&map, 10), 1);
    EXPECT_EQ(init_map_lookup(&map, 20), 2);
    EXPECT_EQ(init_map_lookup(&map, 30), 3);
    EXPECT_EQ(init_map_lookup(&map, 40), -1);

    // A header without a number still opens a block but takes no mapping, so later mappings no
    // longer match their block numbers.
    map = map_of("Block 10\nBlock x\nBlock 20\n");
    ASSERT_EQ(map.count, 2);
    EXPECT_EQ(init_map_lookup(&map, 20), 2);

    // A repeated number keeps its first mapping.
    map = map_of("Block 5\nBlock 5\n");
    EXPECT_EQ(map.count, 2);
    EXPECT_EQ(init_map_lookup(&map, 5), 1);

    std::string many;
    for (int i = 1; i <= 300; ++i) many += "Block " + std::to_string(1000 + i) + "\n";
    map = map_of(many);
    EXPECT_EQ(map.count, kInitMaxMappings);
    EXPECT_EQ(init_map_lookup(&map, 1256), 256);
    EXPECT_EQ(init_map_lookup(&map, 1257), -1);
}

TEST_F(InitSplit, RewritesLoadReferences) {
    const InitBlockMap map = map_of("Block 10\nBlock 20\nBlock 12\n");
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"20 LOAD", "2 LOAD"},
        {": X 20 LOAD ;", ": X 2 LOAD ;"},
        {"20\t  LOAD", "2\t  LOAD"},  // the blanks stay as written
        {"20 LOADX", "2 LOADX"},      // a prefix test
        {"20LOAD", "2LOAD"},
        {"X12 LOAD", "X3 LOAD"},      // digits inside a word count too
        {"012 LOAD", "3 LOAD"},
        {"007 LOAD", "7 LOAD"},       // no mapping: still written in plain decimal
        {"2DUP", "2DUP"},
        {"20 3 LOAD", "20 3 LOAD"},   // only the number right before LOAD is a reference
        {"10 20 THRU", "10 20 THRU"}, // ranges are not rewritten
        {"20 load", "20 load"},
        {"20\nLOAD", "20\nLOAD"},     // a newline is not one of the skipped blanks
        {"20 LOA", "20 LOA"},
        {"4294967306 LOAD", "4294967306 LOAD"},  // too large for a block number: left as written
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(rewritten(c.in, map), c.out) << c.in;
}

TEST_F(InitSplit, RewriteStaysInsideOneBlock) {
    const InitBlockMap map = map_of("Block 10\nBlock 20\n");
    // Plain bytes fill all 1024 bytes; the rest of a longer section is cut.
    EXPECT_EQ(rewritten(std::string(1100, 'a'), map), std::string(1024, 'a'));
    // A rewritten reference keeps the last byte free, piece by piece: here the number grows and
    // LOAD no longer fits.
    std::string grows;
    for (int i = 101; i <= 109; ++i) grows += "Block " + std::to_string(i) + "\n";
    const InitBlockMap map10 = map_of(grows + "Block 1\n");
    const std::string near_end(1016, ' ');
    EXPECT_EQ(rewritten(near_end + "1 LOAD", map10), near_end + "10 LOAD");
    EXPECT_EQ(rewritten(near_end + " 1 LOAD", map10), near_end + " 10 ");
    // Copied digits that would use the last byte are dropped; plain bytes still go in.
    const std::string filler(1014, ' ');
    EXPECT_EQ(rewritten("1 LOAD" + filler + "123x", map10), "10 LOAD" + filler + "x");
    // Only the section's first 1024 bytes are read: LOAD beyond them is not seen.
    const std::string cut(1020, ' ');
    EXPECT_EQ(rewritten(cut + "20 LOAD", map), cut + "20 L");
}

// INIT on a VM whose working directory is a scratch directory holding the capsule under test.
class InitTest : public BlockVmTest {
protected:
    void SetUp() override {
        BlockVmTest::SetUp();
        attach(nullptr);
        char templ[] = "/tmp/kelvaroth-init-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        fs::current_path(saved_cwd_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        BlockVmTest::TearDown();
    }
    void write_capsule(const std::string& text) {
        fs::create_directories("capsules/core");
        std::ofstream(kInitPath, std::ios::binary) << text;
    }
    // Runs INIT as the host does; returns the log lines it wrote.
    std::string init() { return logged([&] { interpret(vm(), "INIT"); }); }
    // Log lines of everything f does, DEBUG lines included.
    template <typename F>
    std::string logged(F f) {
        LogCapture log;
        log_set_level(LOG_DEBUG);
        f();
        log_set_level(LOG_NONE);
        return log.text();
    }
    bool defined(const char* name) { return dict_find(vm(), name, strlen(name)) != nullptr; }
    std::string stored(uint32_t n) {
        const uint8_t* p = blk_addr(n, false);
        return p == nullptr ? "?" : std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), 1024));
    }

private:
    fs::path dir_;
    fs::path saved_cwd_;
};

TEST_F(InitTest, MissingFileIsSkipped) {
    put_text(1, "untouched");
    const std::string log = init();
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(vm()->halt_requested, 0);
    EXPECT_NE(log.find("INIT: ./capsules/core/init.4th not found — skipping"), std::string::npos) << log;
    EXPECT_EQ(log.find("Loaded"), std::string::npos);
    EXPECT_EQ(stored(1), "untouched");
}

TEST_F(InitTest, FileWithoutHeadersStillSwitchesToForth) {
    int round = 0;
    for (const char* text : {"", "no header here\n: NEVER ;\n"}) {
        write_capsule(text);
        const std::string vocab = "SCRATCH" + std::to_string(++round);
        run("VOCABULARY " + vocab + " " + vocab + " DEFINITIONS");
        ASSERT_NE(vm()->current_anchor, vm()->forth_anchor);
        const std::string log = init();
        EXPECT_EQ(vm()->error, 0) << log;
        EXPECT_NE(log.find("INIT: Loaded 0 blocks from init.4th"), std::string::npos) << log;
        EXPECT_EQ(log.find("Executing block"), std::string::npos) << log;
        EXPECT_EQ(vm()->current_anchor, vm()->forth_anchor);
        EXPECT_EQ(vm()->context_anchor, vm()->forth_anchor);
        EXPECT_FALSE(defined("NEVER"));
    }
}

TEST_F(InitTest, LoadsRenumberedBlocksThenZeroesThem) {
    write_capsule("ignored : NOPE ;\nBlock 10\n: B1 20 LOAD ;\nBlock 20\nVARIABLE HITS 1 HITS +!\n"
                  "Block 30\n: B3 20 LOAD ;");
    // An unsaved change in a buffer of a block the capsule takes over must not come back.
    run("90 1 BUFFER C!");
    ASSERT_EQ(vm()->error, 0);
    const std::string log = init();
    ASSERT_EQ(vm()->error, 0) << log;
    EXPECT_EQ(vm()->halt_requested, 0);
    EXPECT_FALSE(defined("NOPE"));
    EXPECT_TRUE(defined("B1"));
    EXPECT_TRUE(defined("B3"));
    EXPECT_NE(log.find("INIT: Block mapping: 20 -> 2"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Rewrote 20 LOAD -> 2 LOAD"), std::string::npos) << log;
    // The last section is stored as written: only one rewrite is logged.
    EXPECT_EQ(log.find("Rewrote", log.find("Rewrote") + 1), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Copied block content to block 1 (14 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Copied block content to block 3 (14 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Loaded 3 blocks from init.4th"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Executing block 3 (LOAD)"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Zeroing 3 init blocks for userspace use"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: System initialization complete - blocks freed, FORTH context active"), std::string::npos);
    EXPECT_EQ(value("SCR @"), 3);
    for (uint32_t b = 1; b <= 3; ++b) EXPECT_EQ(stored(b), "") << b;
    EXPECT_EQ(value("1 BLOCK C@"), 0);
    run("FLUSH");
    EXPECT_EQ(stored(1), "");
    // B1 was rewritten to load block 2, B3 still names block 20 (now empty).
    EXPECT_EQ(value("HITS @"), 1);
    put_text(2, "1 HITS +!");
    run("B1");  // a LOAD ends the line it was called from
    EXPECT_EQ(value("HITS @"), 2);
    run("B3");
    EXPECT_EQ(value("HITS @"), 2);
    // INIT runs again at any time, reading the file anew.
    run("INIT");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(value("HITS @"), 1);
}

TEST_F(InitTest, FailingBlockStopsAndHalts) {
    write_capsule("Block 1\n: OK1 ;\nBlock 2\n1 2 NO-SUCH-WORD\nBlock 3\n: NEVER3 ;\n");
    const std::string log = init();
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->halt_requested, 1);
    EXPECT_NE(log.find("INIT: Error executing block 2 - system halted"), std::string::npos) << log;
    EXPECT_TRUE(defined("OK1"));
    EXPECT_FALSE(defined("NEVER3"));
    EXPECT_EQ(log.find("Switching"), std::string::npos);
    EXPECT_EQ(stored(3), ": NEVER3 ;\n");  // blocks already stored stay
}

TEST_F(InitTest, CapsuleThatRunsInitAgainFailsOnce) {
    write_capsule("Block 1\n: MARK ;\nINIT\n");
    const std::string log = init();
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->halt_requested, 1);
    EXPECT_NE(log.find("INIT: already running - a block cannot run INIT again"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Error executing block 1 - system halted"), std::string::npos) << log;
    // The inner INIT read nothing: the capsule was read and stored once.
    size_t starts = 0;
    for (size_t p = log.find("INIT: Starting"); p != std::string::npos; p = log.find("INIT: Starting", p + 1)) ++starts;
    EXPECT_EQ(starts, 1u) << log;
    EXPECT_EQ(vm()->blk_nest_depth, 0);
    // After a failed run, INIT can run again.
    vm()->error = 0;
    vm()->halt_requested = 0;
    write_capsule("Block 1\n: MARK2 ;\n");
    run("INIT");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_TRUE(defined("MARK2"));
}

TEST_F(InitTest, SelfLoadingBlockHitsTheNestingLimit) {
    write_capsule("Block 1\n1 LOAD\n");
    const std::string log = init();
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(log.find("nesting too deep (limit 64)"), std::string::npos) << log;
    EXPECT_NE(log.find("INIT: Error executing block 1 - system halted"), std::string::npos) << log;
    EXPECT_EQ(vm()->blk_nest_depth, 0);

    // INIT itself counts as one level of block interpretation.
    vm()->error = 0;
    write_capsule("Block 1\n: NEVER ;\n");
    vm()->blk_nest_depth = kBlkNestLimit;
    const std::string refused = logged([&] { w_init(vm()); });
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(refused.find("INIT: nesting too deep (limit 64)"), std::string::npos) << refused;
    EXPECT_FALSE(defined("NEVER"));
    vm()->blk_nest_depth = 0;
}

TEST_F(InitTest, UnreadableCapsuleFailsWithHalt) {
    fs::create_directories(kInitPath);  // a directory where the file should be
    std::string log = init();
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->halt_requested, 1);
    EXPECT_NE(log.find("INIT: Failed to open ./capsules/core/init.4th: Is a directory"), std::string::npos)
        << log;

    fs::remove(kInitPath);
    write_capsule("Block 1\n: NEVER ;\n");
    vm()->error = 0;
    vm()->halt_requested = 0;
    log = logged([&] {
        mem_fail_nth(1);
        w_init(vm());
        mem_fail_nth(0);
    });
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->halt_requested, 1);
    EXPECT_NE(log.find("INIT: Failed to allocate memory for init.4th (18 bytes)"), std::string::npos) << log;
    EXPECT_FALSE(defined("NEVER"));
}

TEST_F(InitTest, MissingLoadWordFails) {
    write_capsule("Block 1\n: NEVER ;\n");
    DictEntry* load = dict_find(vm(), "LOAD", 4);
    ASSERT_NE(load, nullptr);
    dict_change_flags(vm(), load, F_HIDDEN, 0);
    const std::string log = init();
    dict_change_flags(vm(), load, 0, F_HIDDEN);
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->halt_requested, 1);
    EXPECT_NE(log.find("INIT: LOAD word not found in dictionary"), std::string::npos) << log;
}

TEST_F(InitTest, NeverWritesPastTheRamBlocks) {
    std::string text;
    for (int i = 1; i <= 2049; ++i) text += "Block " + std::to_string(i) + "\n";
    write_capsule(text);
    std::string log = init();
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(log.find("INIT: Failed to get buffer for block 2048"), std::string::npos);
    EXPECT_NE(log.find("INIT: Copied block content to block 2047 (0 bytes)"), std::string::npos);

    text.resize(text.rfind("Block "));
    write_capsule(text);
    vm()->error = 0;
    vm()->halt_requested = 0;
    log = init();
    EXPECT_EQ(vm()->error, 1);
    EXPECT_NE(log.find("INIT: Failed to get buffer for final block 2048"), std::string::npos);
}

// This system never relocates a RAM block onto a disk block, but an image's map can say so. INIT
// then refuses before it stores anything or forgets any buffer: the user's block, and an unsaved
// change made to it through the relocated number, both survive.
TEST_F(InitTest, RefusesABlockRelocatedToADiskBlock) {
    TestRamDisk disk;
    attach(&disk.dev);
    run("2048 BLK-CONFIRM-FORMAT");
    ASSERT_EQ(vm()->error, 0);
    put_text(2049, "user data");
    run("FLUSH");
    ASSERT_EQ(vm()->error, 0);
    const uint32_t table[] = {1, 3, 2049};  // count, then {from, to}
    std::memcpy(disk.device_block(8), table, sizeof table);  // the relocation group of a 1 MiB volume
    attach(&disk.dev);
    ASSERT_EQ(blk_resolve(3), 2049u);
    run("3 BLOCK DROP UPDATE 90 3 BLOCK C!");  // the change is in the dirty buffer only
    ASSERT_EQ(vm()->error, 0);
    ASSERT_EQ(stored(2049), "user data");

    write_capsule("Block 1\n: ONE ;\nBlock 2\n: TWO ;\nBlock 3\n: THREE ;\n");
    const std::string log = init();
    EXPECT_EQ(vm()->error, 1);
    EXPECT_EQ(vm()->halt_requested, 1);
    EXPECT_NE(log.find("INIT: block 3 is relocated to disk block 2049; refusing to overwrite it"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("Copied"), std::string::npos) << log;
    EXPECT_FALSE(defined("ONE"));
    EXPECT_EQ(stored(2049), "user data");
    clear();
    vm()->halt_requested = 0;
    run("FLUSH");
    EXPECT_EQ(vm()->error, 0);
    EXPECT_EQ(stored(2049), "Zser data");
}

// A relocation between two RAM blocks reaches no user data on disk: INIT runs through it.
TEST_F(InitTest, RunsThroughARelocationWithinRam) {
    run("3 5 RELOCATE-BLOCK");
    ASSERT_EQ(vm()->error, 0);
    write_capsule("Block 1\n: ONE ;\nBlock 2\n: TWO ;\nBlock 3\n: THREE ;\n");
    const std::string log = init();
    EXPECT_EQ(vm()->error, 0) << log;
    EXPECT_TRUE(defined("THREE"));
    EXPECT_EQ(stored(5), "");
}

TEST(InitCapsule, ShippedSectionsFitTheirBlocks) {
    const fs::path path = fs::path(__FILE__).parent_path() / "../../capsules/core/init.4th";
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "no capsule at " << path;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    InitBlockMap map{};
    init_build_map(text.data(), text.size(), &map);
    size_t pos = 0, header = 0, body = 0, sections = 0, open = std::string::npos;
    auto check = [&](size_t end) {
        const std::string section = text.substr(open, end - open);
        EXPECT_LT(section.size(), kInitBlockBytes) << "section " << sections << " would be cut";
        EXPECT_EQ(rewritten(section, map), section.substr(0, kInitBlockBytes)) << "section " << sections;
    };
    while (init_find_header(text.data(), text.size(), pos, &header, &body)) {
        if (open != std::string::npos) check(header);
        ++sections;
        open = pos = body;
    }
    ASSERT_GT(sections, 0u);
    check(text.size());
}

}  // namespace
