#include "Platform/System/FreedMemory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

using namespace vt;

// The sanitizer's allocator keeps freed memory in quarantine, and only the GNU C library
// keeps it the way measured here.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define VT_MEASURES_FREED_MEMORY 1
namespace {

// This process's resident memory in bytes.
long long residentBytes() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return -1;
    long long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lld %lld", &size, &resident);
    std::fclose(f);
    return got == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

void* touched(size_t bytes) {
    void* p = std::malloc(bytes);
    if (p) std::memset(p, 0x5a, bytes);
    return p;
}

constexpr long long megabyte = 1024 * 1024;

} // namespace
#endif

// What the allocator keeps after a burst of work is given back to the system when asked:
// blocks freed below one still in use, where the heap cannot shrink by itself (the
// composition's buffers under whatever the window allocated meanwhile).
TEST(FreedMemory, FreedBlocksLeaveTheProcess) {
#if !defined(VT_MEASURES_FREED_MEMORY)
    GTEST_SKIP() << "no GNU C library allocator to measure in this build";
#else
    std::vector<void*> blocks;
    for (int i = 0; i < 4096; ++i) blocks.push_back(touched(16 * 1024)); // 64 MB
    void* pin = touched(64);
    const long long full = residentBytes();
    for (void* p : blocks) std::free(p);
    FreedMemory::giveBack();
    const long long after = residentBytes();
    std::free(pin);
    EXPECT_GT(full - after, 48 * megabyte) << "resident " << full / megabyte << " MB, after " << after / megabyte << " MB";
#endif
}
