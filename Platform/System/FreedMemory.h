#pragma once

namespace vt {

// The C library's allocator keeps what a burst of work freed (in the arena of every thread
// that allocated it) for later use, so a long composition would leave the process as large
// as at its peak.
struct FreedMemory {
    // Fixes the allocator's thresholds for the whole process, before any thread starts:
    // blocks from `mappedFrom` bytes up are mapped on their own and unmapped when freed
    // (left alone, the threshold climbs to the largest block freed, so the index of a long
    // recording or a composition's buffers would stay in the heap afterwards), and a heap
    // trims its free top beyond `trimFrom` bytes.
    static void returnLargeBlocks();
    // Returns the free pages of every arena to the system.
    static void giveBack();

    static constexpr int mappedFrom = 256 * 1024;
    static constexpr int trimFrom = 256 * 1024;
};

} // namespace vt
