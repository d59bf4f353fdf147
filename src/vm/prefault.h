// Taking a range of fresh anonymous pages in one call, for memory that start-up is about to fill
// anyway: a page fault costs far more on a virtual machine than the kernel's populating the same
// page, so one call replaces a fault per page. Best effort: a kernel without the call (before
// Linux 5.14) leaves the pages to be faulted in as they are touched.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

inline void prefault_pages(void* start, size_t bytes) {
    const auto first = reinterpret_cast<uintptr_t>(start) & ~uintptr_t{4095};
    const auto end = (reinterpret_cast<uintptr_t>(start) + bytes + 4095) & ~uintptr_t{4095};
    if (end > first) (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}
