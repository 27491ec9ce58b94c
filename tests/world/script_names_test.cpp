// The script names this library registers, held against the name table.
#include "support/script_names.h"

namespace Yx::test {
namespace {

TEST(ScriptNamesOfOwner, WorldRegistersEveryNameNotPending) { ExpectScriptNamesOfOwner("world"); }

}  // namespace
}  // namespace Yx::test
