#include "shell/rewrite_journal.hpp"

namespace leafdock::shell {

// A Windows rewrite keeps no journal: the replaced version goes to the Recycle Bin through the
// shell, which leaves no half-made entry, and a killed writer's temporary file is swept by the next
// write into its folder.
void sweep_interrupted_rewrites() {}

}  // namespace leafdock::shell
