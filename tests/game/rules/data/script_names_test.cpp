// The script names of the rules' records, held against the name table.
#include "support/script_names.h"

namespace Yx::test {
namespace {

TEST(ScriptNamesOfOwner, GameRulesDataRegistersEveryNameNotPending) { ExpectScriptNamesOfOwner("game/rules/data"); }

}  // namespace
}  // namespace Yx::test
