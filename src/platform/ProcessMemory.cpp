/*
 * Forwards two requests to glibc's malloc controls, which affect the whole process.
 */
#include "platform/ProcessMemory.hpp"

#include <malloc.h>

namespace velto {

void ProcessMemory::returnLargeBlocksOnFree() { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeBlockBytes)); }

void ProcessMemory::releaseFree() { ::malloc_trim(0); }

}  // namespace velto
