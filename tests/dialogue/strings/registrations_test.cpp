// The classes, resource types and script names this library registers, held
// against their rows.
#include <gtest/gtest.h>

#include "support/registrations.h"
#include "support/script_names.h"

namespace Yx::test {

TEST(RegistrationsOfOwner, DialogueStringsRegistersWhatItsRowsSay) {
    ExpectClassTypesOfOwner("dialogue/strings");
    ExpectResourceTypesOfOwner("dialogue/strings");
    for (const ScriptNameRow& row : kScriptNames)
        if (std::string(row.owner) == "dialogue/strings") {
            EXPECT_TRUE(IsScriptNameRegistered(row)) << row.name;
        }
}

}  // namespace Yx::test
