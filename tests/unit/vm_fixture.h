// A freshly initialised VM per test, with logging silenced unless a test captures it.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "log.h"
#include "vm/vm.h"
#include "wiring.h"

class VmTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_level_ = log_get_level();
        log_set_level(LOG_NONE);
        vm_ = std::make_unique<VM>();
        wiring_install();
        vm_init(vm_.get());
        ASSERT_EQ(vm_->error, 0);
    }
    void TearDown() override {
        vm_teardown(vm_.get());
        log_set_level(saved_level_);
    }
    VM* vm() { return vm_.get(); }

private:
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

// Captures everything the logger writes while alive.
class LogCapture {
public:
    LogCapture() { stream_ = open_memstream(&buf_, &len_); log_set_stream(stream_); }
    ~LogCapture() {
        log_set_stream(nullptr);
        fclose(stream_);
        free(buf_);
    }
    std::string text() {
        fflush(stream_);
        return std::string(buf_, len_);
    }

private:
    FILE* stream_ = nullptr;
    char* buf_ = nullptr;
    size_t len_ = 0;
};
