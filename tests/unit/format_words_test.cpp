// Right-aligned number printing: the field padding of .R, U.R and D.R (shared with SPACES), checked
// byte for byte and for how many writes it takes to reach the stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vm_fixture.h"

namespace {

// An unbuffered stream in the VM's output place that keeps every byte and counts the writes that
// reach it: each fputc/fwrite of the VM is one call here.
class CountingOut {
public:
    explicit CountingOut(VM* vm) : vm_(vm), saved_(vm->out) {
        const cookie_io_functions_t io{nullptr, &CountingOut::write, nullptr, nullptr};
        stream_ = fopencookie(this, "w", io);
        EXPECT_NE(stream_, nullptr);
        setvbuf(stream_, nullptr, _IONBF, 0);
        vm->out = stream_;
    }
    ~CountingOut() {
        vm_->out = saved_;
        fclose(stream_);
    }
    CountingOut(const CountingOut&) = delete;
    CountingOut& operator=(const CountingOut&) = delete;

    std::string text;
    size_t writes = 0;

private:
    static ssize_t write(void* self, const char* buf, size_t n) {
        auto* out = static_cast<CountingOut*>(self);
        ++out->writes;
        out->text.append(buf, n);
        return static_cast<ssize_t>(n);
    }

    VM* vm_;
    FILE* saved_;
    FILE* stream_ = nullptr;
};

using FormatWordsTest = VmTest;

// Fields of a million blanks would have taken a million writes when padding went out one byte at a
// time; a width of 2^31 - 1 then took half a minute.
TEST_F(FormatWordsTest, FieldPaddingIsExactAndWrittenInBlocks) {
    constexpr size_t kWide = size_t{1} << 20;
    struct Case {
        std::string line;
        size_t pad;        // blanks in front of the text
        std::string text;  // what follows them
    };
    const std::string wide = std::to_string(kWide);
    const Case cases[] = {
        {"7 5 .R", 4, "7 "},
        {"-7 4 .R", 2, "-7 "},
        {"123 3 .R", 0, "123 "},  // exact fit
        {"123 2 .R", 0, "123 "},  // wider than the field: never cut
        {"7 0 .R", 0, "7 "},
        {"7 -3 .R", 0, "7 "},
        {"7 -2147483648 .R", 0, "7 "},
        {"7 4294967299 .R", 2, "7 "},  // only the low 32 bits of the width count
        {"7 64 .R", 63, "7 "},
        {"7 65 .R", 64, "7 "},
        {"7 66 .R", 65, "7 "},
        {"7 130 .R", 129, "7 "},
        {"-1 22 U.R", 2, "18446744073709551615 "},
        {"-1 20 U.R", 0, "18446744073709551615 "},
        {"-1 3 U.R", 0, "18446744073709551615 "},
        {"-7 -1 4 D.R", 2, "-7 "},
        {"0 1 20 D.R", 5, "DOUBLE-OVERFLOW "},
        {"0 1 3 D.R", 0, "DOUBLE-OVERFLOW "},
        {"0 1 -9 D.R", 0, "DOUBLE-OVERFLOW "},
        {"-123 " + wide + " .R", kWide - 4, "-123 "},
        {"-1 " + wide + " U.R", kWide - 20, "18446744073709551615 "},
        {"-5 -1 " + wide + " D.R", kWide - 2, "-5 "},
        {"0 1 " + wide + " D.R", kWide - 15, "DOUBLE-OVERFLOW "},
        {"-5 SPACES", 0, ""},
        {"0 SPACES", 0, ""},
        {"130 SPACES", 130, ""},
        {wide + " SPACES", kWide, ""},
    };
    for (const Case& c : cases) {
        CountingOut out(vm());
        run(c.line);
        fflush(vm()->out);
        EXPECT_EQ(vm()->error, 0) << c.line;
        EXPECT_EQ(vm_depth(vm()), 0) << c.line;
        ASSERT_EQ(out.text.size(), c.pad + c.text.size()) << c.line;
        EXPECT_EQ(out.text.find_first_not_of(' '), c.pad < out.text.size() ? c.pad : std::string::npos) << c.line;
        EXPECT_EQ(out.text.substr(c.pad), c.text) << c.line;
        // Blocks of blanks, not a write per character: at least 32 blanks a call on average.
        EXPECT_LE(out.writes, c.pad / 32 + 3) << c.line;
        clear();
    }
}

}  // namespace
