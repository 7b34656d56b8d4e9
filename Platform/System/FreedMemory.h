#pragma once

namespace vt {

// The C library's allocator keeps what a burst of work freed (in the arena of every thread
// that allocated it) for later use, so a long composition would leave the process as large
// as at its peak. `giveBack` returns the free pages of every arena to the system.
struct FreedMemory {
    static void giveBack();
};

} // namespace vt
