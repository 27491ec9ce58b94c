/*
 * Holds the regimental and the personal reward tables and turns statistic totals into granted
 * rewards. LoadRegimentChallengeTables resolves the two resources and copies their reward lists
 * into static tables, one list for each statistic. AwardLevels then compares the levels reached
 * with those already awarded and passes each new one to Grant, which pays into the active profile.
 * The tables must be loaded before awarding: an empty list yields no levels.
 */
#include "profile/regiment_challenges.h"

#include "game/mechs/data/war_chest.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "profile/game_layer_profile_access.h"
#include "profile/regiment_manager.h"
#include "resources/rs_ref.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash (one table).
constexpr uint32_t kDeclaredTabSize = 144;
constexpr uint32_t kTabVersion = 0;

RegimentRewardTable& Table(bool personal) {
    // Both tables are function-local statics, built empty on the first call, so use does not
    // depend on the order of static initialisation.
    static RegimentRewardTable regimental;
    static RegimentRewardTable personalTable;
    return personal ? personalTable : regimental;
}

}  // namespace

// The values are registered by name because the challenge table below uses this enumeration to
// describe its array; a new statistic needs a line here as well.
void RegisterRegimentChallengeStatisticTypeEnum() {
    YX_REGISTER_ENUM(kRCST_PlayerKills);
    YX_REGISTER_ENUM(kRCST_MGKills);
    YX_REGISTER_ENUM(kRCST_ShotgunKills);
    YX_REGISTER_ENUM(kRCST_SniperKills);
    YX_REGISTER_ENUM(kRCST_GrenadeKills);
    YX_REGISTER_ENUM(kRCST_ArtilleryKills);
    YX_REGISTER_ENUM(kRCST_BroadcasterKills);
    YX_REGISTER_ENUM(kRCST_EmplacementsThrown);
    YX_REGISTER_ENUM(kRCST_EmplacementKills);
    YX_REGISTER_ENUM(kRCST_MissionVictories);
    YX_REGISTER_ENUM(kRCST_ProMissionVictories);
    YX_REGISTER_ENUM(kRCST_ScrapCollected);
    YX_REGISTER_ENUM(kRCST_Num);
}

YX_RECORD_DEFINE(RegimentChallengeReward)
YX_RECORD_DEFINE(RegimentChallenge)
YX_RECORD_DEFINE(RegimentChallengeTab)

const AttributeList& RegimentChallengeReward::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RegimentChallengeReward, Object>([](AttributeDeclarer<RegimentChallengeReward>& d) {
        d.Member("RewardedAmount", &RegimentChallengeReward::rewardedAmount);
        d.Member("MechReward", &RegimentChallengeReward::mechReward);
        d.Member("CashReward", &RegimentChallengeReward::cashReward);
        d.Member("XPReward", &RegimentChallengeReward::xpReward);
    });
}

const AttributeList& RegimentChallenge::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RegimentChallenge, Object>(
        [](AttributeDeclarer<RegimentChallenge>& d) { d.Member("RewardLevels", &RegimentChallenge::rewardLevels); });
}

const AttributeList& RegimentChallengeTab::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RegimentChallengeTab, Object>([](AttributeDeclarer<RegimentChallengeTab>& d) {
        // The array is declared together with the statistic enumeration, whose values are its
        // indices, so the order of the enumeration decides which challenge belongs to which
        // statistic.
        d.FixedArray("Challenges", &RegimentChallengeTab::challenges, &typeid(RegimentChallengeStatisticType));
    });
}

Rs_Descriptor& RegimentChallengeTab::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"RegimentChallengeTab",
                                    "RegCh",
                                    "The regimental challenge table.",
                                    kDeclaredTabSize,
                                    kRsCategoryGameData,
                                    0,
                                    kTabVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<RegimentChallengeTab>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<RegimentChallengeTab, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_challengeTabDescriptor = RegimentChallengeTab::StaticRsDescriptor();

const RegimentRewardTable& RegimentChallengeTable(bool personal) { return Table(personal); }

// Assigns into the existing table, so references handed out by RegimentChallengeTable stay valid
// and see the new lists. Pointers to single rewards should not be kept across this call.
void SetRegimentChallengeTable(bool personal, const RegimentChallengeTab& tab) {
    RegimentRewardTable& table = Table(personal);
    for (uint32_t i = 0; i < kRCST_Num; ++i)
        table[i] = tab.challenges[i].rewardLevels;
}

void LoadRegimentChallengeTables() {
    for (const bool personal : {false, true}) {
        const auto ref = RsRef<RegimentChallengeTab>::Resolve(personal ? kPersonalChallengesName
                                                                       : kRegimentalChallengesName);
        // A resource that does not resolve leaves its table as it was, and the other one is still
        // loaded.
        const RegimentChallengeTab* tab = ref.IsValid() ? ref.Get() : nullptr;
        if (tab != nullptr)
            SetRegimentChallengeTable(personal, *tab);
    }
}

// ---- The manager's challenge operations

std::array<uint32_t, kRCST_Num> RegimentManager::ComputeLevels(const RegimentRewardTable& table,
                                                               const RegimentStats& total) {
    // Counts the leading rewards whose amount is reached. With amounts 10, 50 and 100 and a total
    // of 60 the level is 2; a total of exactly 100 gives 3. Counting stops at the first amount not
    // reached, so the amounts must ascend. The bound is tested before the row is read, which also
    // covers an empty list.
    std::array<uint32_t, kRCST_Num> levels{};
    for (uint32_t i = 0; i < kRCST_Num; ++i) {
        const uint32_t value = total.Statistic(i);
        const Array<RegimentChallengeReward>& rewards = table[i];
        while (levels[i] < rewards.Count() && rewards[levels[i]].rewardedAmount <= value)
            ++levels[i];
    }
    return levels;
}

void RegimentManager::AwardLevels(bool personal) {
    const RegimentRewardTable& table = RegimentChallengeTable(personal);
    Array<uint32_t>& awarded = personal ? personalLevelsAwarded : levelsAwarded;
    // Sized before any indexing, since the stored list may hold fewer entries than there are
    // statistics.
    awarded.Resize(kRCST_Num);
    const std::array<uint32_t, kRCST_Num> levels = ComputeLevels(table, personal ? playerPersonalTotal : playerTotal);
    for (uint32_t i = 0; i < kRCST_Num; ++i) {
        // The count already awarded is also the index of the next reward: with 1 awarded and level
        // 3 reached, rows 1 and 2 are granted and the count ends at 3. Calling again with the same
        // totals grants nothing, and a count above the level reached is left alone, so nothing is
        // taken back.
        for (; awarded[i] < levels[i]; ++awarded[i])
            Grant(table[i][awarded[i]]);
    }
}

void RegimentManager::Grant(const RegimentChallengeReward& reward) const {
    GameLayerProfileAccess* profile = ActiveGameLayerProfile();
    if (profile == nullptr)
        return;
    // The credits, the item and the experience all live in the extended
    // record: without it nothing is granted.
    PlayerWarChest* chest = profile->ExtendedWarChest();
    if (chest == nullptr)
        return;
    // The chest's cash hook feeds the cash achievement with the same amount.
    WarChest::AddCredits(*chest, reward.cashReward);
    // The item and the experience are optional parts of a reward: an invalid reference or an
    // amount of 0 skips that part without affecting the others.
    if (reward.mechReward.IsValid())
        WarChest::AddItemRef(*chest, reward.mechReward, true);
    if (reward.xpReward > 0)
        profile->AddExperience(reward.xpReward);
}

bool RegimentManager::GetChallengeReward(int64_t level, bool personal, int64_t statistic, MechItemRef& mech,
                                         uint32_t& experience, uint32_t& cash) {
    // The outputs are cleared before any test, so a refused call leaves no values from an earlier
    // one.
    mech = MechItemRef();
    experience = 0;
    cash = 0;
    if (statistic < 0 || statistic >= kRCST_Num)
        return false;
    const Array<RegimentChallengeReward>& rewards = RegimentChallengeTable(personal)[size_t(statistic)];
    // Compared in 64 bits before the narrowing below: a level of 4294967296 would otherwise become
    // 0 and name the first reward. Levels start at 0, so a list of three rewards accepts 0 to 2.
    if (level < 0 || level >= int64_t(rewards.Count()))
        return false;
    const RegimentChallengeReward& reward = rewards[uint32_t(level)];
    mech = reward.mechReward;
    experience = reward.xpReward;
    cash = reward.cashReward;
    return true;
}

}  // namespace Yx
