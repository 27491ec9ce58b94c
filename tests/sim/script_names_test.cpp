// The script names this library registers, held against the name table.
#include "support/script_names.h"

namespace Yx::test {
namespace {

TEST(ScriptNamesOfOwner, SimRegistersEveryNameNotPending) { ExpectScriptNamesOfOwner("sim"); }

}  // namespace
}  // namespace Yx::test
