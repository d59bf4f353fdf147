// A freshly initialised VM per test, with logging silenced unless a test captures it.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "log.h"
#include "vm/vm.h"

class VmTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_level_ = log_get_level();
        log_set_level(LOG_NONE);
        vm_ = std::make_unique<VM>();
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
