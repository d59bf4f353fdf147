// A freshly initialised VM per test, with logging silenced unless a test captures it, and the
// helpers tests share: interpreting lines, finding entries, capturing output and log lines.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
#include "physics/heartbeat.h"
#include "vm/interpret.h"
#include "vm/search.h"
#include "vm/vm.h"
#include "wiring.h"

class VmTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_level_ = log_get_level();
        log_set_level(LOG_NONE);
        start();
    }
    void TearDown() override {
        vm_teardown(vm_.get());
        log_set_level(saved_level_);
    }
    VM* vm() { return vm_.get(); }
    // Stops the heartbeat worker, so that heat decays only at the inline ticks (one every 256
    // executed words) and by WAIT: for tests that count heat exactly.
    void hold_clock() { heartbeat_stop(vm()); }
    // Replaces the VM with a freshly initialised one.
    void renew() {
        vm_teardown(vm_.get());
        start();
    }

    // Interprets one line; the error flag stays for the test to see.
    void run(const std::string& line) { interpret(vm(), line.c_str()); }
    // Clears the error flag, a pending abort and both stacks.
    void clear() {
        vm()->error = 0;
        vm()->abort_requested = 0;
        vm_reset_stacks(vm());
    }
    // The entry a search for name finds; null when there is none.
    DictEntry* find(const char* name) { return dict_find(vm(), name, std::strlen(name)); }
    // As find, for a name the test expects to be defined.
    DictEntry* word(const char* name) {
        DictEntry* e = find(name);
        EXPECT_NE(e, nullptr) << name;
        return e;
    }
    int64_t xt(const char* name) { return reinterpret_cast<int64_t>(find(name)); }
    // The chain from the newest entry, oldest last.
    std::vector<DictEntry*> chain() {
        std::vector<DictEntry*> v;
        for (DictEntry* e = vm()->latest; e != nullptr; e = e->link) v.push_back(e);
        return v;
    }

private:
    void start() {
        vm_ = std::make_unique<VM>();
        wiring_install();
        vm_init(vm_.get());
        ASSERT_EQ(vm_->error, 0);
        // The worker's first tick makes the first of the once-a-second lookup decisions, which
        // logs at DEBUG: it is over once the second tick has begun, before any test looks.
        if (vm_->heartbeat_worker != nullptr)
            while (vm_->heartbeat_ticks.load() < 2) std::this_thread::yield();
    }

    std::unique_ptr<VM> vm_;
    int saved_level_ = LOG_INFO;
};

// A VM whose two stacks a test sets and reads whole, deepest cell first.
class StacksTest : public VmTest {
protected:
    static constexpr int64_t kIp = 0x7f00deadbee8;  // stands in for a saved instruction pointer

    // n cells: zeros, then top.
    static std::vector<int64_t> cells(int n, int64_t top) {
        std::vector<int64_t> v(static_cast<size_t>(n), 0);
        v.back() = top;
        return v;
    }
    void load(const std::vector<int64_t>& rs, const std::vector<int64_t>& ds) {
        vm()->rsp = static_cast<int32_t>(rs.size()) - 1;
        for (size_t i = 0; i < rs.size(); ++i) vm()->return_stack[i] = rs[i];
        vm()->dsp = static_cast<int32_t>(ds.size()) - 1;
        for (size_t i = 0; i < ds.size(); ++i) vm()->data_stack[i] = ds[i];
    }
    std::vector<int64_t> rs() { return {vm()->return_stack, vm()->return_stack + vm()->rsp + 1}; }
    std::vector<int64_t> ds() { return {vm()->data_stack, vm()->data_stack + vm()->dsp + 1}; }
};

// A memory stream standing in for the VM's output while alive.
class OutCapture {
public:
    explicit OutCapture(VM* vm) : vm_(vm), saved_(vm->out) {
        stream_ = open_memstream(&buf_, &len_);
        vm->out = stream_;
    }
    ~OutCapture() {
        vm_->out = saved_;
        fclose(stream_);
        free(buf_);
    }
    OutCapture(const OutCapture&) = delete;
    OutCapture& operator=(const OutCapture&) = delete;
    // What the VM's own flushes have let out so far.
    std::string flushed() const { return std::string(buf_ != nullptr ? buf_ : "", len_); }
    // Everything printed so far.
    std::string text() {
        fflush(stream_);
        return flushed();
    }
    // Everything printed since the last take.
    std::string take() {
        const std::string all = text();
        const std::string fresh = all.substr(taken_);
        taken_ = all.size();
        return fresh;
    }

private:
    VM* vm_;
    FILE* saved_;
    FILE* stream_ = nullptr;
    char* buf_ = nullptr;
    size_t len_ = 0;
    size_t taken_ = 0;
};

// Captures everything the logger writes while alive.
class LogCapture {
public:
    LogCapture() { stream_ = open_memstream(&buf_, &len_); log_set_stream(stream_); }
    ~LogCapture() {
        log_set_stream(nullptr);
        fclose(stream_);
        free(buf_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() {
        fflush(stream_);
        return std::string(buf_, len_);
    }

private:
    FILE* stream_ = nullptr;
    char* buf_ = nullptr;
    size_t len_ = 0;
};

// The messages of captured log lines, one to a line, without the colour, time and level prefix
// every line starts with; DEBUG lines are left out unless with_debug.
inline std::string log_messages(const std::string& text, bool with_debug = true) {
    static const std::string kReset = "\x1b[0m";
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t body = line.find(kReset);
        if (!with_debug && body != std::string::npos && line.rfind(" DEBUG: ", body) != std::string::npos) continue;
        out += body == std::string::npos ? line : line.substr(body + kReset.size());
        out += '\n';
    }
    return out;
}
