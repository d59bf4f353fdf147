// A disk image file and the FILE device on it, for block tests that need what a real image does:
// its bytes on disk, its path in messages, a flush and close between runs.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "blkio/blkio.h"
#include "block_fixture.h"
#include "blocks/volume.h"

// The 1 MiB image the binary-level image tests format: one BAM group, the relocation table in
// group 2, data from group 3 (blocks 2048..2390).
constexpr uint32_t kImageBytes = 1024 * 1024;
constexpr uint32_t kBaseGroup = 3;
constexpr size_t kBamAt = 1 * kVolGroupBytes;
constexpr size_t kRelocAt = 2 * kVolGroupBytes;

// An image file of the given bytes in a scratch directory, opened at once.
class TestImage {
public:
    explicit TestImage(const std::string& content) {
        char templ[] = "/tmp/kelvaroth-image-XXXXXX";
        EXPECT_NE(mkdtemp(templ), nullptr);
        dir_ = templ;
        path_ = dir_ / "disk.img";
        std::ofstream(path_, std::ios::binary) << content;
        open();
    }
    // A zero-filled image, as `truncate -s` makes one.
    explicit TestImage(uintmax_t bytes) : TestImage(std::string(bytes, '\0')) {}
    ~TestImage() {
        close();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;

    BlkioDevice* dev() { return &dev_; }
    std::string path() const { return path_.string(); }
    void open() {
        state_ = FileBackendState{};
        state_.fd = -1;
        std::snprintf(state_.path, sizeof state_.path, "%s", path_.c_str());
        state_.block_size = 1024;
        dev_ = BlkioDevice{};
        BlkioConfig cfg{1024, 0, &state_};
        EXPECT_EQ(blkio_open(&dev_, &kBlkioFileOps, &cfg), 0);
    }
    // What the host does last at shutdown: flush the device, then close it.
    void close() {
        if (!dev_.opened) return;
        EXPECT_EQ(dev_.ops->flush(&dev_), 0);
        EXPECT_EQ(dev_.ops->close(&dev_), 0);
        dev_.opened = false;
    }
    // In one read: tests compare whole images after every step.
    std::string bytes() const {
        std::ifstream in(path_, std::ios::binary | std::ios::ate);
        std::string content(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
        in.seekg(0);
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        return content;
    }

private:
    std::filesystem::path dir_, path_;
    FileBackendState state_{};
    BlkioDevice dev_{};
};

// A VM with the block layer on images; restart ends a run as the host's shutdown does (after its
// write-back) and starts the next one on the same image.
class BlockImageTest : public BlockVmTest {
protected:
    void restart(TestImage* image) {
        blk_layer_shutdown();
        image->close();
        image->open();
        attach(image->dev());
    }
    // Attaches the image as the host does at start-up; returns the WARN lines that logged, with
    // the image's path shown as <img>.
    std::string mount_warnings(TestImage* image) {
        log_set_level(LOG_WARN);
        LogCapture log;
        attach(image->dev());
        std::string text = log_messages(log.text());
        log_set_level(LOG_NONE);
        const std::string path = image->path();
        for (size_t at; (at = text.find(path)) != std::string::npos;) text.replace(at, path.size(), "<img>");
        return text;
    }
};
