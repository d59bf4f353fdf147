// Where the tests that start the real binary find it: next to the test executable.
#pragma once
#include <unistd.h>

#include <string>

inline std::string binary_path() {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    const std::string path(self, static_cast<size_t>(n));
    return path.substr(0, path.rfind('/') + 1) + "kelvaroth";
}
