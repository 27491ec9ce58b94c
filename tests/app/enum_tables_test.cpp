// The six enumerations scripts and text data name, held to their tables
// both ways: every name reads its value, every value writes its name, and
// the registry holds no other name for them. The line identifiers keep
// kLC_WarningTrialInvitation (35), which the identifiers' own definition
// gives and the common line codes read.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "app/script_enum_export.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "game/rules/mission_outcome.h"
#include "net/setup_data.h"
#include "object/reflection/enum_registry.h"
#include "physics/terrain/physical_material_type.h"
#include "sim/game_enums.h"
#include "world/climate/climate.h"

namespace Yx {
namespace enum_tables_test {
namespace {

using Table = std::vector<std::pair<std::string, int32_t>>;

// Names of the form prefix + word, valued in order from first, skipping gap.
Table Sequence(const char* prefix, std::initializer_list<const char*> words, int32_t first, int32_t gap = -1000) {
    Table table;
    int32_t value = first;
    for (const char* word : words) {
        // The gap is tested before the word is stored, so the word that would land on it takes the
        // next value and the rest follow from there. With first 0 and gap 3, None, Open and Closed
        // get 0, 1 and 2, PendingHuman gets 4 and PassiveAI ends at 7. The default of -1000 lies
        // below the starts used here, -1 and 0, so a rising value never meets it.
        if (value == gap)
            ++value;
        table.emplace_back(std::string(prefix) + word, value++);
    }
    return table;
}

// Holds one registered enumeration to its table in three ways: each name reads its value, each
// value writes its name, and the totals agree. The first two show that the expected entries exist;
// only the total rules out entries the table does not list.
void ExpectTable(const std::type_info& type, const Table& table) {
    for (const auto& [name, value] : table) {
        EXPECT_EQ(EnumRegistry::FindValuesByName(type, name.c_str()), value) << name;
        const Name* written = EnumRegistry::FindName(type, value);
        // Stops on null because the next line dereferences the result. ASSERT returns from this
        // function alone: the rest of this table is skipped, and the calling test goes on to the
        // next enumeration.
        ASSERT_NE(written, nullptr) << name;
        EXPECT_STREQ(written->CStr(), name.c_str());
    }
    // Counts names, not the span of values: SetupSlotStatus must give 7, although its values run
    // from 0 to 7, because 3 has no name.
    EXPECT_EQ(EnumRegistry::ValueCount(type), table.size()) << type.name();
}

TEST(EnumTables, EverySixNamesAndValuesBothWays) {
    // Fills the registry the lookups read, so the test passes when run alone and does not depend
    // on another test having exported the enumerations.
    ExportScriptEnums();
    ExpectTable(typeid(MatchOutcome), Sequence("kMO_", {"None", "Win", "Lose", "Draw"}, 0));
    ExpectTable(typeid(SetupSlotStatus),
                Sequence("kST_", {"None", "Open", "Closed", "PendingHuman", "Human", "ActiveAI", "PassiveAI"}, 0, 3));
    EXPECT_EQ(EnumRegistry::FindName(typeid(SetupSlotStatus), 3), nullptr);
    ExpectTable(typeid(PlayerStartType), Sequence("kPST_", {"NONE", "Easy", "Medium", "Hard", "Boss", "Replay"}, -1));
    // Num is registered like the materials and comes last, at 26, the number of names before it,
    // so this table has 27 rows.
    ExpectTable(typeid(PhysicalMaterialType),
                Sequence("kPMT_", {"None",  "Rubber",   "Dirt",  "Flesh", "Metal",     "Rock",  "MetalGrate",
                                   "Ice",   "Composite", "Wood", "MetalThick", "Carpet", "Concrete", "Grass",
                                   "Mud",   "Snow",     "Cloth", "Water", "Ocean",     "Ink",   "Glass",
                                   "Sand",  "Web",      "BeachSand", "NoFX", "Sweat", "Num"},
                         0));
    // Starts below zero: Invalid is -1, Default 0 and Vortex 6.
    ExpectTable(typeid(TypesOfWeather),
                Sequence("kWEATHER_", {"Invalid", "Default", "Rain", "RainStorm", "Snow", "SnowStorm", "IntroVista",
                                       "Vortex"},
                         -1));
    // The position in this list is the expected value, so a word added or dropped shifts all those
    // after it: ErrorInternal is 39 only while 39 words stand before it.
    ExpectTable(
        typeid(LineCodeIDs),
        Sequence("kLC_",
                 {"Title", "SaveSubtitle", "SaveDetail", "InviteView", "InviteSend", "InviteTitle", "InvitePrivate",
                  "InviteParty", "TitleCongrats", "TitleController", "TitleSignOut", "TitleSignIn", "TitleDisconnect",
                  "TitleWarning", "TitleError", "TitleAttention", "ControllerReconnect", "SignedOutProfile",
                  "SignedOutXbox", "SignedOutXbox_SP", "SignedOutPS3", "SignedOutPS3_SP", "SignedOutPC",
                  "SignedOutPC_SP", "SignedOut_Scores", "SignedOut_Unlock", "SignedIn", "SignedIn_Guest",
                  "LinkDisconnectXbox", "LinkDisconnectPS3", "WarningOverwriteSave", "WarningNoSaveDeviceSelected",
                  "WarningSaveDeviceRemoved", "WarningTotalPeerDisconnect", "WarningIdleProfile", "WarningTrialInvitation",
                  "WarningAchievementFailed", "WarningAchievementNoSpace", "WarningRegistrationFailed",
                  "ErrorInternal", "ErrorNetwork", "ErrorSignInXbox", "ErrorSignInPS3", "ErrorSignInPC",
                  "ErrorPermissionsXbox", "ErrorPermissionsPS3", "ErrorDisconnectXbox", "ErrorDisconnectPS3",
                  "ErrorDisconnectPC", "ErrorRemoteGame", "ErrorUnavailable", "ErrorHandshaking",
                  "ErrorMigrateLocalStrict", "ErrorMigrateRemoteStrict", "ErrorLocalStrict", "ErrorRemoteStrict",
                  "ErrorLatency", "ErrorStarted", "ErrorGameFull", "ErrorNetworkFull", "ErrorMigrationXbox",
                  "ErrorMigrationPS3", "ErrorArbitration", "ErrorKicked", "ErrorNetworkDropped", "ErrorClosing",
                  "ErrorDesync", "ErrorUnknown", "ErrorSaveDataRead", "ErrorSaveDataCorrupt", "ErrorSaveDataOwner",
                  "ErrorSaveDeviceNotFound", "ErrorSaveDataNotFound", "ErrorSaveDataAccess",
                  "ErrorSaveDeviceRemoved", "ErrorSaveNoFreeSpace", "ErrorSaveCorruptDelete",
                  "ErrorSaveIncompatible", "ErrorSaveNotRead", "ErrorSaveDataOwnerWrite", "NamelessPlayer",
                  "NamelessAI", "ConnectedNotice", "WaitNotice", "DisconnectedNotice", "QuitNotice", "SaveNotice",
                  "AutoSaveNotice", "RewardUnlocked"},
                 0));
}

}  // namespace
}  // namespace enum_tables_test
}  // namespace Yx
