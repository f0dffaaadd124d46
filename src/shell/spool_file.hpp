#pragma once

#include <memory>

#include "common/byte_source.hpp"
#include "common/result.hpp"

namespace leafdock::shell {

// Where an upload waits on disk until a command writes it out: a file without a name in the
// system's folder for temporary files, so that nothing is left behind when the upload breaks
// off or the process dies, and a large upload holds no memory.
Result<std::unique_ptr<ByteStore>> make_spool_file();

}  // namespace leafdock::shell
