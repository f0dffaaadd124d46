#pragma once

namespace leafdock {

// Every page request decodes its asset into new memory, and the Brotli decoder allocates its
// window alongside. Handing that memory back to the system after each request means touching
// fresh pages on the next one, which costs more than the decoding itself on small machines.
// Keeps freed heap memory of up to a few megabytes per block for reuse instead. Call once, early.
void keep_freed_heap_memory();

}  // namespace leafdock
