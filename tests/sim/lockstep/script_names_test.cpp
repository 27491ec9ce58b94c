// The script names this library registers, held against the name table.
#include "support/script_names.h"

namespace Yx::test {
namespace {

TEST(ScriptNamesOfOwner, SimLockstepRegistersEveryNameNotPending) { ExpectScriptNamesOfOwner("sim/lockstep"); }

}  // namespace
}  // namespace Yx::test
