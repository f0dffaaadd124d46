#pragma once

namespace leafdock::shell {

// A rewrite of a document notes in a small journal, under the user's state folder, the folders where
// it leaves files until it is done. A writer killed midway cannot remove them itself: at the next
// start this removes what such writers left (their temporary files, and the .trashinfo of a version
// they had not yet put in the trash) and forgets them. What a writer still running noted stays.
void sweep_interrupted_rewrites();

}  // namespace leafdock::shell
