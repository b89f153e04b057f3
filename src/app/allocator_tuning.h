#pragma once

namespace rododav {

// Tunes the C library's allocator for a process that runs all day and now
// and then holds a desktop-sized picture. glibc raises its threshold for
// serving a block from mmap after every large free, so the next captures'
// buffers (tens of MB) came from the heap and stayed with the process after
// their capture; and each thread that allocates gets an arena of its own that
// keeps its freed pages. A fixed threshold of 256 KiB gives every picture
// and large buffer back to the system when it is freed, and two arenas
// serve the app's few threads. Does nothing on other C libraries.
void tuneAllocator();

} // namespace rododav
