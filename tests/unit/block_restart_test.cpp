// Block data, metadata and the relocation map on a disk image outlive the process: two whole runs
// of the program, each in a child process, on one image file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "host.h"

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the program with `-s --log-error --disk-img=disk.img` in dir on the given input; returns
// its standard output followed by its standard error, or a note when it did not exit with 0.
std::string run_on_image(const fs::path& dir, const std::string& input) {
    std::ofstream(dir / "stdin", std::ios::binary) << input;
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int in = open("stdin", O_RDONLY);
        const int out = open("stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        char a0[] = "kelvaroth", a1[] = "-s", a2[] = "--log-error", a3[] = "--disk-img=disk.img";
        char* argv[] = {a0, a1, a2, a3, nullptr};
        _exit(host_main(4, argv));
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "<no child>";
    const std::string out = slurp(dir / "stdout");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<status " + std::to_string(status) + "> " + out;
    return out;
}

TEST(BlockRestartTest, FlushedBlocksMetadataAndRelocationsAreThereAfterARestart) {
    char templ[] = "/tmp/kelvaroth-restart-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    const fs::path dir = templ;
    std::ofstream(dir / "disk.img", std::ios::binary) << std::string(1024 * 1024, '\0');

    EXPECT_EQ(run_on_image(dir,
                           "2048 BLK-CONFIRM-FORMAT\n"
                           "S\" 6 7 * .\" 2048 BLOCK SWAP CMOVE UPDATE\n"
                           "S\" buffered\" 2050 BUFFER SWAP CMOVE\n"
                           "1 2049 BLK-ACL-ALLOW! 77 2049 BLK-ACL-TTL!\n"
                           "2060 2070 RELOCATE-BLOCK\n"
                           "S\" 5 .\" 2060 BLOCK SWAP CMOVE UPDATE\n"
                           "FLUSH\n"),
              "");
    EXPECT_EQ(run_on_image(dir,
                           "2048 LOAD\n"
                           "2050 BLOCK C@ EMIT\n"
                           "2049 BLK-ACL-ALLOW@ . 2049 BLK-ACL-TTL@ . 2048 BLK-ACL-ALLOW@ .\n"
                           "2070 LOAD\n"
                           "2060 LOAD\n"
                           "2060 2080 RELOCATE-BLOCK 9 .\n"),  // refused: 2060 is mapped already
              "42 b1 77 0 5 5 ");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

}  // namespace
