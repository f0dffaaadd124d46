#include <malloc.h>

#include "shell/heap_policy.hpp"

namespace leafdock {

void keep_freed_heap_memory() {
    // Above the largest decoder window (4 MiB for 22 bits) plus the largest asset, so neither is
    // mapped and unmapped per request; large transfers such as whole PDFs still are.
    constexpr int kMapThreshold = 8 * 1024 * 1024;
    constexpr int kTrimThreshold = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace leafdock
