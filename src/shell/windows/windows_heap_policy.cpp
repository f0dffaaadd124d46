#include "shell/heap_policy.hpp"

namespace leafdock {

// The Windows heap keeps freed blocks for reuse on its own (the low-fragmentation heap); there is
// nothing to tune.
void keep_freed_heap_memory() {}

}  // namespace leafdock
