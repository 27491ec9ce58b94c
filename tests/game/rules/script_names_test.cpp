// The script names the rules register, held against the name table.
#include "support/script_names.h"

namespace Yx::test {
namespace {

TEST(ScriptNamesOfOwner, GameRulesRegistersEveryNameNotPending) { ExpectScriptNamesOfOwner("game/rules"); }

}  // namespace
}  // namespace Yx::test
