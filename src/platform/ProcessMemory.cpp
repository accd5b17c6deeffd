#include "platform/ProcessMemory.hpp"

#include <malloc.h>

namespace velto {

void ProcessMemory::releaseFree() { ::malloc_trim(0); }

}  // namespace velto
