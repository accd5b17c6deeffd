#pragma once

#include <cstdint>

namespace velto {

// Limits of the whole process.
struct ProcessLimits {
  // Raises the soft limit on open descriptors to the hard limit and returns the soft limit in
  // force afterwards. A receiver holds a descriptor for each connection, and the usual soft
  // limit of 1,024 is reached by a few hundred silent peers; the hard limit is what the
  // administrator allows. The limit returned is read back, not assumed; 0 when it cannot be
  // read. Safe to call more than once.
  static std::uint64_t raiseOpenFileLimit();
};

}  // namespace velto
