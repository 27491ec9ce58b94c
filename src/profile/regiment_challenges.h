// The regiment challenges: per regiment statistic, a list of levels, each
// reached at an amount of the statistic and rewarded once with credits, an
// item and experience. Two tables: the regimental one (what all members
// gained) and the personal one (what the player gained with them), loaded
// from "RegCh" resources when the regiment manager initialises and kept
// for the program's life.
//
// Local to this machine; main thread only.
#pragma once
#include <array>
#include <cstdint>

#include "core/array.h"
#include "game/mechs/data/mech_item.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"

namespace Yx {

enum RegimentChallengeStatisticType : int32_t {
    kRCST_PlayerKills = 0,
    kRCST_MGKills = 1,
    kRCST_ShotgunKills = 2,
    kRCST_SniperKills = 3,
    kRCST_GrenadeKills = 4,
    kRCST_ArtilleryKills = 5,
    kRCST_BroadcasterKills = 6,
    kRCST_EmplacementsThrown = 7,
    kRCST_EmplacementKills = 8,
    kRCST_MissionVictories = 9,
    kRCST_ProMissionVictories = 10,
    kRCST_ScrapCollected = 11,  // the one float statistic
    kRCST_Num = 12,
};

// Enters the kRCST_ names in the enum registry (repeating it changes
// nothing).
void RegisterRegimentChallengeStatisticTypeEnum();

// One level of a challenge.
struct RegimentChallengeReward : Object {
    YX_RECORD_DECLARE(RegimentChallengeReward)
public:
    static const AttributeList& GetAttributeList();

    uint32_t rewardedAmount = 0;  // the statistic's value that reaches the level
    MechItemRef mechReward;       // null: no item
    uint32_t cashReward = 0;
    uint32_t xpReward = 0;
};

struct RegimentChallenge : Object {
    YX_RECORD_DECLARE(RegimentChallenge)
public:
    static const AttributeList& GetAttributeList();

    // Ascending amounts.
    Array<RegimentChallengeReward> rewardLevels{kMEMTAG_Container};
};

inline constexpr const char* kRegimentalChallengesName = "Gameplay/RegimentalChallenges.RegCh";
inline constexpr const char* kPersonalChallengesName = "Gameplay/PersonalChallenges.RegCh";

struct RegimentChallengeTab : Object {
    YX_RECORD_DECLARE(RegimentChallengeTab)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    RegimentChallenge challenges[kRCST_Num];
};

// The levels of each statistic's challenge.
using RegimentRewardTable = std::array<Array<RegimentChallengeReward>, kRCST_Num>;

// The program's two tables (empty until loaded).
const RegimentRewardTable& RegimentChallengeTable(bool personal);
// Copies the levels of every challenge of tab into a table.
void SetRegimentChallengeTable(bool personal, const RegimentChallengeTab& tab);
// Resolves both resources (loading them when needed) and copies each that
// resolves; a resource that does not leaves its table as it was.
void LoadRegimentChallengeTables();

}  // namespace Yx
