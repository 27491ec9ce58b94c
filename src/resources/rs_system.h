// Start-up and shut-down of the resource core: the instance manager and the
// script chunk source.
#pragma once

namespace Yx {

class Rs_InstanceMgr;

// Computes the layout signatures, creates the instance manager (which makes
// its I/O manager), installs the loose and munged file factories and the
// script source. False when it exists already. Main thread.
bool Rs_Init();
// Removes the script source, destroys the manager, empties the mounted-file
// table and deletes the mounted packs.
void Rs_Shutdown();

}  // namespace Yx
