// A disk image survives the real binary being ended at any moment while it writes and flushes
// blocks. Each run first reads every block back (the state the previous run left), then writes
// generations of the blocks in a loop, saying on standard output after each UPDATE and each FLUSH
// that it returned; the test ends it after a random delay. Whatever was reported must be on the
// image, the rest may be old or new but never anything else, and the image must mount without a
// word about its structure.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "binary_child.h"
#include "binary_path.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Twelve blocks three apart: each in a data group of its own, more groups than a volume's page
// cache holds, so pages are also written back by eviction between two FLUSHes.
constexpr int kBlockCount = 12;
constexpr uint32_t kFirstBlock = 2048;
constexpr uint32_t kBlockStride = 3;
constexpr size_t kBlockBytes = 1024;
constexpr size_t kDumpBytes = kBlockCount * kBlockBytes;
constexpr uint32_t kDefaultSeed = 20261001;
// A moment is chosen by progress, so that it falls into every step of the loop however fast the
// build runs: after a random number of reported lines (13 a generation), a random further delay
// of up to about the time one generation takes.
constexpr int kMaxLines = 40;
constexpr int kMaxDelayUs = 6000;
// A generation number tells runs apart: run k writes from k * kRunStride + 1 on.
constexpr int64_t kRunStride = 1000000;

uint32_t block_number(int i) { return kFirstBlock + kBlockStride * static_cast<uint32_t>(i); }

// The program every run gets. KT-PUT fills block b with generation g and UPDATEs it, then says
// "u b g"; KT-GO writes whole generations from g on, each followed by FLUSH and "f g". CR flushes
// standard output, so a complete line is there even when the process dies right after it.
const char* const kWords =
    "CREATE KT-SCRATCH 1024 ALLOT\n"
    ": KT-PATTERN 2DUP KT-SCRATCH 8 + ! KT-SCRATCH !  7 * SWAP 31 * +"
    "  1024 16 DO DUP I + 255 AND KT-SCRATCH I + C! LOOP DROP ;\n"
    ": KT-PUT 2DUP KT-PATTERN  OVER BLOCK KT-SCRATCH SWAP 1024 CMOVE UPDATE  .\" u \" SWAP . . CR ;\n"
    ": KT-GEN 12 0 DO 2048 I 3 * + OVER KT-PUT LOOP DROP ;\n"
    ": KT-GO BEGIN DUP KT-GEN FLUSH .\" f \" DUP . CR 1+ AGAIN ;\n"
    ": KT-DUMP 12 0 DO 2048 I 3 * + BLOCK 1024 TYPE LOOP ;\n";

// What block b holds after generation g was written to it; generation 0 is a block never written.
std::string pattern(uint32_t b, int64_t g) {
    std::string s(kBlockBytes, '\0');
    if (g == 0) return s;
    for (int k = 0; k < 8; ++k) {
        s[k] = static_cast<char>(static_cast<uint64_t>(b) >> (8 * k));
        s[8 + k] = static_cast<char>(static_cast<uint64_t>(g) >> (8 * k));
    }
    for (size_t i = 16; i < kBlockBytes; ++i)
        s[i] = static_cast<char>((b * 31 + g * 7 + static_cast<int64_t>(i)) & 255);
    return s;
}

// The first two cells of a block as read back, for messages.
std::string describe(const std::string& block) {
    uint64_t c0 = 0, c1 = 0;
    for (int k = 7; k >= 0; --k) {
        c0 = c0 << 8 | static_cast<uint8_t>(block[k]);
        c1 = c1 << 8 | static_cast<uint8_t>(block[8 + k]);
    }
    return "cells " + std::to_string(c0) + " " + std::to_string(c1);
}

// What a run reported before it ended: the latest generation UPDATEd per block and the latest
// FLUSHed, from complete lines only (an ended process may leave half a line).
struct Reports {
    std::array<int64_t, kBlockCount> updated{};
    int64_t flushed = 0;
};

Reports parse_reports(const std::string& text) {
    Reports r;
    size_t pos = 0;
    for (size_t nl; (nl = text.find('\n', pos)) != std::string::npos; pos = nl + 1) {
        std::istringstream line(text.substr(pos, nl - pos));
        std::string kind;
        int64_t a = 0, b = 0;
        if (!(line >> kind)) continue;
        if (kind == "f" && line >> a) {
            r.flushed = std::max(r.flushed, a);
        } else if (kind == "u" && line >> a >> b) {
            for (int i = 0; i < kBlockCount; ++i)
                if (block_number(i) == a) r.updated[i] = std::max(r.updated[i], b);
        }
    }
    return r;
}

class ImageKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        char templ[] = "/tmp/kelvaroth-kill-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        bin_ = binary_path();
        ASSERT_EQ(access(bin_.c_str(), X_OK), 0) << bin_;
        std::ofstream(dir_ / "disk.img", std::ios::binary) << std::string(1024 * 1024, '\0');
        ChildProcess c;
        start(&c, "2048 BLK-CONFIRM-FORMAT\n");
        ASSERT_EQ(child_finish(&c, std::chrono::seconds(30)), 0) << c.err_text;
        for (auto& a : allowed_) a = {0, 0};
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    void start(ChildProcess* c, const std::string& script) {
        child_start(c, bin_, dir_, {"-s", "--log-warn", "--disk-img=disk.img"});
        ASSERT_GT(c->pid, 0);
        ASSERT_TRUE(child_send(*c, script));
    }

    // Checks what a run read back against what the previous run allows, and keeps it.
    void check_read_back(const std::string& dump) {
        const std::string when = "after " + previous_;
        ASSERT_GE(dump.size(), kDumpBytes) << when;
        for (int i = 0; i < kBlockCount; ++i) {
            const std::string block = dump.substr(i * kBlockBytes, kBlockBytes);
            const uint32_t b = block_number(i);
            if (block == pattern(b, allowed_[i][0])) {
                state_[i] = allowed_[i][0];
            } else if (block == pattern(b, allowed_[i][1])) {
                state_[i] = allowed_[i][1];
            } else {
                ADD_FAILURE() << when << ": block " << b << " reads back as " << describe(block)
                              << ", expected generation " << allowed_[i][0] << " or " << allowed_[i][1];
                state_[i] = allowed_[i][0];
            }
        }
    }

    // No line about the volume's structure or a block that could not be written back.
    static void check_log(const std::string& err, const std::string& when) {
        EXPECT_EQ(err.find("blk:"), std::string::npos) << when << ":\n" << err;
    }

    // One run that reads back and then writes from generation `base` on, ended with sig `delay_us`
    // after it reported `lines` lines. Afterwards allowed_ holds, per block, the generation the
    // reports guarantee and the one that may have followed it unreported.
    void kill_run(int64_t base, int sig, int lines, int delay_us, const std::string& when) {
        ChildProcess c;
        start(&c, std::string(kWords) + "KT-DUMP\n" + std::to_string(base) + " KT-GO\n");
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        ASSERT_TRUE(child_read_until(
            c.out, &c.out_text, [](const std::string& t) { return t.size() >= kDumpBytes; }, deadline))
            << when << ": no read-back\n" << c.err_text;
        check_read_back(c.out_text);
        const auto reported = [&](const std::string& t) {
            return std::count(t.begin() + kDumpBytes, t.end(), '\n') >= lines;
        };
        ASSERT_TRUE(child_read_until(c.out, &c.out_text, reported, deadline)) << when << ": the loop stalled";
        usleep(static_cast<useconds_t>(delay_us));
        Clock::duration took{};
        const int status = child_signal_and_wait(&c, sig, &took);
        check_log(c.err_text, when);
        if (sig == SIGKILL) {
            EXPECT_EQ(status, 128 + SIGKILL) << when;
        } else {
            EXPECT_EQ(status, 0) << when << "\n" << c.err_text;
            const std::string message =
                sig == SIGINT ? "\nInterrupted! Cleaning up...\n" : "\nTerminating! Cleaning up...\n";
            EXPECT_TRUE(c.out_text.size() >= message.size() &&
                        c.out_text.compare(c.out_text.size() - message.size(), message.size(), message) == 0)
                << when;
        }
        const Reports r = parse_reports(c.out_text.substr(kDumpBytes));
        for (int i = 0; i < kBlockCount; ++i) {
            // A FLUSH that returned has put every block on the image; an orderly shutdown also
            // keeps every UPDATE.
            int64_t sure = r.flushed;
            if (sig != SIGKILL) sure = std::max(sure, r.updated[i]);
            if (sure == 0) sure = state_[i];
            const int64_t next = sure >= base ? sure + 1 : base;
            allowed_[i] = {sure, next};
        }
        previous_ = when;
    }

    // The last read-back: a run that only reads and ends at the end of its input.
    void final_read_back() {
        ChildProcess c;
        start(&c, std::string(kWords) + "KT-DUMP\n");
        ASSERT_EQ(child_finish(&c, std::chrono::seconds(30)), 0) << c.err_text;
        ASSERT_EQ(c.out_text.size(), kDumpBytes) << "final read-back";
        check_read_back(c.out_text);
        check_log(c.err_text, "final read-back");
    }

    // The seed of the random moments: fixed, printed, and replaceable to try other moments.
    static uint32_t seed() {
        const char* env = std::getenv("KELVAROTH_KILL_SEED");
        const uint32_t s = env != nullptr ? static_cast<uint32_t>(std::strtoul(env, nullptr, 10)) : kDefaultSeed;
        std::printf("[ seed     ] %u (KELVAROTH_KILL_SEED)\n", s);
        return s;
    }

    void run_moments(const std::vector<int>& signals) {
        std::mt19937 rng(seed());
        std::uniform_int_distribution<int> line_count(0, kMaxLines);
        std::uniform_int_distribution<int> delay(0, kMaxDelayUs);
        for (size_t k = 0; k < signals.size(); ++k) {
            const int n = line_count(rng);
            const int d = delay(rng);
            const std::string when = "run " + std::to_string(k + 1) + " (" + strsignal(signals[k]) + " " +
                                     std::to_string(d) + " us after line " + std::to_string(n) + ")";
            kill_run(static_cast<int64_t>(k + 1) * kRunStride + 1, signals[k], n, d, when);
            if (HasFatalFailure()) return;
        }
        final_read_back();
    }

    fs::path dir_;
    std::string bin_;
    std::array<int64_t, kBlockCount> state_{};
    std::array<std::array<int64_t, 2>, kBlockCount> allowed_{};
    std::string previous_ = "formatting";  // how the run before the next read-back ended
};

TEST_F(ImageKillTest, FlushedBlocksSurviveSigkillAtFiftyRandomMoments) {
    run_moments(std::vector<int>(50, SIGKILL));
}

// The orderly shutdown also writes back what was UPDATEd and not yet flushed.
TEST_F(ImageKillTest, UpdatedBlocksSurviveSigintAndSigtermAtRandomMoments) {
    std::vector<int> signals;
    for (int k = 0; k < 10; ++k) signals.push_back(k % 2 == 0 ? SIGINT : SIGTERM);
    run_moments(signals);
}

// RELOCATE-BLOCK writes the map to the image at once. The process dying before the next FLUSH
// must not leave a stored map that sends the block to a place its data never reached.
TEST_F(ImageKillTest, ARelocationThatReturnedSurvivesSigkill) {
    {
        ChildProcess c;
        start(&c, "67 2060 BLOCK C! UPDATE  68 2070 BLOCK C! UPDATE  FLUSH\n");
        ASSERT_EQ(child_finish(&c, std::chrono::seconds(30)), 0) << c.err_text;
    }
    {
        ChildProcess c;
        start(&c, "2060 2070 RELOCATE-BLOCK  .\" r\" CR  : KT-SPIN BEGIN AGAIN ;  KT-SPIN\n");
        ASSERT_TRUE(child_read_into(c.out, &c.out_text, "r\n", Clock::now() + std::chrono::seconds(30)))
            << c.err_text;
        Clock::duration took{};
        EXPECT_EQ(child_signal_and_wait(&c, SIGKILL, &took), 128 + SIGKILL);
    }
    ChildProcess c;
    start(&c, "2060 BLOCK C@ . 2070 BLOCK C@ .\n");
    ASSERT_EQ(child_finish(&c, std::chrono::seconds(30)), 0) << c.err_text;
    EXPECT_EQ(c.out_text, "67 67 ");
    check_log(c.err_text, "after the relocation");
}

}  // namespace
