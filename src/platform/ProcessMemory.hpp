#pragma once

#include <cstddef>

namespace velto {

// The memory of the whole process.
struct ProcessMemory {
  // Blocks of this size and more are mapped on their own and go back to the system when freed.
  static constexpr std::size_t largeBlockBytes = 512 * 1024;

  // Makes every block of `largeBlockBytes` or more a mapping of its own, unmapped when freed,
  // for the rest of the process's life. Left to itself, glibc raises that threshold to the
  // size of the largest block freed so far (up to 32 MiB), and a burst of large bodies and
  // items (14 MiB clipboard images, 1 MB texts) is then carved from its heaps, where what
  // they leave stays resident, scattered among the blocks still in use. Blocks below the
  // threshold (read buffers, body pieces) are reused as before. Any thread may call it; a
  // second call changes nothing.
  static void returnLargeBlocksOnFree();

  // Hands the memory that the allocator keeps free, for reuse, back to the system. After many
  // small blocks have gone (a crowd of connections, say) most of it lies scattered among those
  // that stay, and the allocator would keep it resident for good. Takes a few milliseconds;
  // any thread may call it.
  static void releaseFree();
};

}  // namespace velto
