// RAM disks for block tests, and a VM bound to a fresh block layer whose output can be read back.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "blkio/blkio.h"
#include "blocks/block_layer.h"
#include "vm_fixture.h"

// A RAM device over storage this object owns; 1 MiB by default, as the host's default RAM disk.
struct TestRamDisk {
    std::vector<uint8_t> storage;
    RamBackendConfig cfg{};
    BlkioDevice dev{};

    explicit TestRamDisk(uint32_t nblocks = 1024) : storage(static_cast<size_t>(nblocks) * 1024, 0) { open(); }
    void open() {
        cfg = RamBackendConfig{storage.data(), static_cast<uint32_t>(storage.size() / 1024), 1024, false};
        dev = BlkioDevice{};
        BlkioConfig c{1024, 0, &cfg};
        EXPECT_EQ(blkio_open(&dev, &kBlkioRamOps, &c), 0);
    }
    uint8_t* device_block(uint32_t index) { return storage.data() + static_cast<size_t>(index) * 1024; }
};

// A VM with the block layer initialised on `disk` (or on no device); captures the VM's output.
class BlockVmTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        out_ = std::make_unique<OutCapture>(vm());
    }
    void TearDown() override {
        blk_layer_shutdown();
        out_.reset();
        VmTest::TearDown();
    }
    void attach(BlkioDevice* dev) { blk_layer_init(vm(), dev); }
    // Interprets one line; returns what it printed. The error flag stays for the caller to see.
    std::string run(const std::string& line) {
        out_->take();
        VmTest::run(line);
        return out_->take();
    }
    // Interprets a line that must succeed and leave exactly one cell; returns it.
    int64_t value(const std::string& line) {
        clear();
        run(line);
        EXPECT_EQ(vm()->error, 0) << line;
        EXPECT_EQ(vm_depth(vm()), 1) << line;
        return vm_depth(vm()) == 1 ? vm()->data_stack[0] : INT64_MIN;
    }
    // Interprets a line and reports whether it set the error flag, clearing flag and stacks after.
    bool fails(const std::string& line) {
        clear();
        run(line);
        const bool failed = vm()->error != 0;
        clear();
        return failed;
    }
    // Writes text at the start of stored block n (through the layer, not a buffer).
    void put_text(uint32_t n, const std::string& text) {
        uint8_t* p = blk_addr(n, true);
        ASSERT_NE(p, nullptr);
        std::memset(p, 0, 1024);
        std::memcpy(p, text.data(), text.size() < 1024 ? text.size() : 1024);
    }

private:
    std::unique_ptr<OutCapture> out_;
};
