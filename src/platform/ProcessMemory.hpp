#pragma once

namespace velto {

// The memory of the whole process.
struct ProcessMemory {
  // Hands the memory that the allocator keeps free, for reuse, back to the system. After many
  // small blocks have gone (a crowd of connections, say) most of it lies scattered among those
  // that stay, and the allocator would keep it resident for good. Takes a few milliseconds;
  // any thread may call it.
  static void releaseFree();
};

}  // namespace velto
