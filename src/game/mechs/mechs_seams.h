// The seams the mechs library fills at start-up: combat's inventory link
// (answered by CoInventory) and the mech side of the simulated player
// controller's seam (derived from the weapons' part). Main thread.
#pragma once

namespace Yx {

// Installs both (done at static initialisation; calling it again puts them
// back after a test replaced them).
void InstallMechsSeams();

}  // namespace Yx
