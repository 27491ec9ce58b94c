// The gameplay components register every script name of theirs that is not
// pending.
#include <gtest/gtest.h>

#include "support/script_names.h"

namespace Yx::test {

TEST(ScriptNamesOfOwner, GameComponentsRegistersEveryNameNotPending) { ExpectScriptNamesOfOwner("game/components"); }

}  // namespace Yx::test
