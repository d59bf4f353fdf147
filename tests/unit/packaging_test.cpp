// What make install delivers: the man page's option list against --help, and an installed tree
// (cmake --install into a DESTDIR, as make install runs it) whose binary finds its own capsule,
// removed again by make uninstall.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "binary_path.h"

namespace {

namespace fs = std::filesystem;

struct OptionDoc {
    std::string option;
    std::vector<std::string> lines;
    bool operator==(const OptionDoc&) const = default;
};

std::ostream& operator<<(std::ostream& os, const OptionDoc& d) {
    os << "{" << d.option;
    for (const std::string& l : d.lines) os << " | " << l;
    return os << "}";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard output of a shell command and its exit status.
std::pair<std::string, int> run_shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return {"", -1};
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string strip_leading_spaces(const std::string& s) { return s.substr(std::min(s.find_first_not_of(' '), s.size())); }

// The Options block of the usage text: an option line starts "  -", the option ends at the first
// two spaces, or at the description column when it fills the column up to one space; more indented
// lines continue the description.
std::vector<OptionDoc> help_options(const std::string& usage) {
    std::vector<OptionDoc> docs;
    std::istringstream in(usage.substr(usage.find("Options:\n") + 9));
    for (std::string line; std::getline(in, line) && !line.empty();) {
        if (line.rfind("  -", 0) == 0) {
            constexpr size_t kColumnGap = 19;
            size_t gap = line.find("  ", 2);
            if (gap > kColumnGap && line.size() > kColumnGap && line[kColumnGap] == ' ') gap = kColumnGap;
            docs.push_back({line.substr(2, gap - 2), {strip_leading_spaces(line.substr(gap))}});
        } else if (!docs.empty()) {
            docs.back().lines.push_back(strip_leading_spaces(line));
        }
    }
    return docs;
}

std::string roff_unescape(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            const char c = s[++i];
            if (c == '-') out += '-';
            else if (c == 'e') out += '\\';
            else if (c != '&') out += std::string("\\") + c;
            continue;
        }
        out += s[i];
    }
    return out;
}

// The man page's OPTIONS list: ".TP", the option in bold, its lines separated by ".br".
std::vector<OptionDoc> man_options(const std::string& page) {
    std::vector<OptionDoc> docs;
    const size_t at = page.find(".SH OPTIONS\n");
    if (at == std::string::npos) return docs;
    std::istringstream in(page.substr(at + 12));
    bool want_option = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(".SH", 0) == 0 || line.rfind(".PP", 0) == 0) break;
        if (line == ".TP") {
            want_option = true;
        } else if (want_option && line.rfind(".B \"", 0) == 0 && line.back() == '"') {
            docs.push_back({roff_unescape(line.substr(4, line.size() - 5)), {}});
            want_option = false;
        } else if (line != ".br" && !docs.empty()) {
            docs.back().lines.push_back(roff_unescape(line));
        }
    }
    return docs;
}

TEST(ManPage, OptionsListWhatHelpPrints) {
    const fs::path page_path = fs::path(KELVAROTH_BINARY_DIR) / "kelvaroth.1";
    ASSERT_TRUE(fs::exists(page_path)) << page_path;
    const std::string page = read_file(page_path);
    const auto [usage, status] = run_shell("'" + binary_path() + "' --help");
    ASSERT_EQ(status, 0);
    const std::vector<OptionDoc> from_help = help_options(usage);
    ASSERT_GT(from_help.size(), 10u) << usage;
    EXPECT_EQ(man_options(page), from_help);
    // Every placeholder of the template was filled.
    EXPECT_EQ(page.find('@'), std::string::npos);
    EXPECT_NE(page.find(".TH KELVAROTH 1 "), std::string::npos);
}

TEST(Install, InstalledBinaryLoadsItsOwnCapsuleAndUninstallRemovesEverything) {
    const std::string tag = std::to_string(getpid());
    const fs::path destdir = fs::temp_directory_path() / ("kv_destdir_" + tag);
    const fs::path empty = fs::temp_directory_path() / ("kv_emptycwd_" + tag);
    fs::remove_all(destdir);
    fs::remove_all(empty);
    fs::create_directories(empty);

    const auto [install_log, install_status] =
        run_shell("DESTDIR='" + destdir.string() + "' '" KELVAROTH_CMAKE_COMMAND "' --install '" KELVAROTH_BINARY_DIR
                  "' --prefix /usr 2>&1");
    ASSERT_EQ(install_status, 0) << install_log;
    const fs::path prefix = destdir / "usr";
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/kelvaroth"));
    EXPECT_EQ(read_file(prefix / "share/kelvaroth/capsules/core/init.4th"),
              read_file(fs::path(KELVAROTH_SOURCE_DIR) / "capsules/core/init.4th"));
    EXPECT_EQ(read_file(prefix / "share/man/man1/kelvaroth.1"),
              read_file(fs::path(KELVAROTH_BINARY_DIR) / "kelvaroth.1"));

    // NIP comes from the capsule: the installed binary finds the installed one; the build tree's
    // binary, with no capsule in the working directory and none installed beside it, goes without.
    const struct {
        fs::path binary;
        const char* out;
    } runs[] = {
        {prefix / "bin/kelvaroth", "2 "},
        {binary_path(), ""},
    };
    for (const auto& r : runs) {
        const auto [out, status] = run_shell("cd '" + empty.string() + "' && printf '1 2 NIP .\\n' | '" +
                                             r.binary.string() + "' -s --log-none");
        EXPECT_EQ(out, r.out) << r.binary;
        EXPECT_EQ(status, 0) << r.binary;
    }
    EXPECT_TRUE(fs::is_empty(empty));

    // make from inside make test must not join the outer make's job server.
    const auto [uninstall_log, uninstall_status] =
        run_shell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C '" KELVAROTH_SOURCE_DIR
                  "' uninstall DESTDIR='" + destdir.string() + "' PREFIX=/usr 2>&1");
    ASSERT_EQ(uninstall_status, 0) << uninstall_log;
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(destdir))
        if (!e.is_directory()) left.push_back(e.path().string());
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(prefix / "share/kelvaroth"));

    fs::remove_all(destdir);
    fs::remove_all(empty);
}

}  // namespace
