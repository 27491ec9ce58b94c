// GameRules: the root mission and the completed missions, the queries about
// the current mission, the session statistics, the active volume and the
// tutorial cards.
#include <cstdint>

#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/stat_list.h"
#include "net/current_session.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "world/tutorial_cards.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {

namespace {

Name StatName(const char* text) { return Name::Intern(text, -1, kNAME_Keep); }

}  // namespace

// PostCreate runs once the constructor has returned, so it sees a fully built mission.
Mission* GameRules::CreateMission(Mission* parent, const Name& name, Domain* domain, const MissionDataRef& data) {
    Mission* mission = new Mission(this, parent, name, domain, data);
    if (mission != nullptr)
        mission->PostCreate();
    return mission;
}

// The placeholder root has no parent, name or domain, and PostCreate is not run on it.
// SetRootMission supplies a domain when such a mission is installed.
Mission* GameRules::CreateRootMission() { return new Mission(this, nullptr, Name(), nullptr, MissionDataRef()); }

Mission* GameRules::StartMissionByName(const Name& name) {
    // The old mission goes before its domain is released, and the pointer is cleared so that
    // nothing reached from the steps below finds a deleted mission.
    Mission::Delete(m_rootMission);
    m_rootMission = nullptr;
    ReleaseMissionDomain();
    Domain* domain = new Domain(name);
    // The domain becomes the current one before the mission is built, so the mission's constructor
    // and PostCreate can already look it up.
    KnownDomainTable::Set(kKD_GameMission, domain);
    m_missionDomain = domain;
    m_rootMission = CreateMission(nullptr, name, domain, MissionData::Find(name));
    return m_rootMission;
}

// Takes over the mission as root. Passing the present root again keeps it alive, and null leaves
// the rules with neither root nor domain.
Mission* GameRules::SetRootMission(Mission* mission) {
    if (mission != m_rootMission)
        Mission::Delete(m_rootMission);
    m_rootMission = mission;
    if (mission != nullptr && mission->GetDomain() == nullptr)
        mission->SetDomain(new Domain(mission->GetName()));
    Domain* domain = mission != nullptr ? mission->GetDomain() : nullptr;
    // A domain carried over from the old root must not be released: it would land in the list that
    // DeleteReleasedDomains deletes while still in use.
    if (domain != m_missionDomain)
        ReleaseMissionDomain();
    KnownDomainTable::Set(kKD_GameMission, domain);
    m_missionDomain = domain;
    return mission;
}

// The list holds a domain once at most, since DeleteReleasedDomains deletes what it finds there
// and a second entry would delete it twice.
void GameRules::KeepReleasedDomain(Domain* domain) {
    if (domain != nullptr && m_releasedDomains.Find(domain) < 0)
        m_releasedDomains.PushBack(domain);
}

void GameRules::ReleaseMissionDomain() {
    // Only the domain these rules made current, and only while it still is.
    Domain* domain = KnownDomainTable::Get(kKD_GameMission);
    if (domain != nullptr && domain == m_missionDomain) {
        KnownDomainTable::Set(kKD_GameMission, nullptr);
        KeepReleasedDomain(domain);
    }
    m_missionDomain = nullptr;
}

// Call this when nothing refers to the released domains any more; releasing a domain merely parks
// it here.
void GameRules::DeleteReleasedDomains() {
    for (Domain* domain : m_releasedDomains)
        delete domain;
    m_releasedDomains.Clear();
}

bool GameRules::IsMissionCompleted(const Name& name) const {
    return m_completedPrimary.Find(name) >= 0 || m_completedSecondary.Find(name) >= 0;
}

// A name enters one list at most: one completed as primary is ignored when it is later reported as
// secondary. With two primary missions listed, a new third writes 2 to the statistic and leaves
// three names.
void GameRules::SetMissionCompleted(const Name& name, bool secondary) {
    if (IsMissionCompleted(name))
        return;
    Array<Name>& completed = secondary ? m_completedSecondary : m_completedPrimary;
    // The count before the append.
    StatStore::Game().SetUInt(StatName(secondary ? "SecondaryMissionsCompleted" : "PrimaryMissionsCompleted"),
                              completed.Count());
    completed.PushBack(name);
}

// Without an active volume, or with an entity that has no CoTriggerVolume, there is no limit and
// any position counts as within.
bool GameRules::IsPositionWithinActiveVolume(const vec3& position) {
    Entity* volumeEntity = m_activeVolume.Get();
    auto* volume = volumeEntity != nullptr ? volumeEntity->GetComponent<CoTriggerVolume>() : nullptr;
    return volume == nullptr || volume->Contains(position);
}

const TutorialCard* GameRules::GetTutorialCard(const Name& name) const {
    return m_tutorialCardSet != nullptr ? m_tutorialCardSet->Find(name) : nullptr;
}

void GameRules::PublishSessionStats(const SetupData& setup) {
    StatTable& game = StatStore::Game();
    const int32_t local = GetLocalPlayerIndex();
    game.Set(StatName("MyPlayerID"), local);
    const GameSession* session = GetCurrentGameSession();
    for (int32_t player = 0; player < int32_t(setup.PlayerCount()); ++player) {
        const PlayerSetupData& entry = setup.Players()[uint32_t(player)];
        if (entry.kind == kST_None || entry.kind != kST_Human)
            continue;
        // The team value, computed without overflow for any set-up word.
        const TeamType team = TeamType(int32_t(uint32_t(entry.team) + 1u));
        if (!SetPlayerStat(player, StatName("PlayerName"), entry.name.ToUtf8()))
            continue;  // beyond the game's players (logged)
        // The value is one above the set-up's: team 0 is stored as 1 and -1 as 0, the same shift
        // CreatePlayerFromSetup applies.
        SetPlayerStat(player, StatName("PlayerTeam"), team);
        if (session != nullptr && session->IsSlotOccupied(player) && entry.guid != 0) {
            NetPlayerGUID guid;
            guid.id = entry.guid;
            SetPlayerStat(player, StatName("PlayerGUID"), guid);
        }
        // A local index of -1, as there is without a session, matches no slot, and MyTeam is then
        // not written.
        if (player == local)
            game.Set(StatName("MyTeam"), team);
    }
    game.SetUInt(StatName("MapID"), setup.Game().mapID > 0 ? uint32_t(setup.Game().mapID) : 0u);
    game.SetUInt(StatName("Difficulty"), setup.Game().difficulty);
}

// The mission needs a parent and a grandparent. In a chain root, A, B, only B can be aborted.
bool IsAbortableMission(const Mission* active) {
    return active != nullptr && active->GetParent() != nullptr && active->GetParent()->GetParent() != nullptr;
}

// The nearest flagged mission on the way up decides. With no active mission the root's own flag is
// the answer.
bool IsSkirmishInChain(const Mission* active, const Mission* root) {
    if (root == nullptr)
        return false;
    if (active == nullptr)
        return root->isSkirmishMission;
    for (const Mission* mission = active; mission != nullptr; mission = mission->GetParent()) {
        if (mission->isSkirmishMission)
            return true;
        // A primary mission ends the search, so a skirmish further up does not count. One with
        // both flags has already answered true above.
        if (mission->isPrimaryMission)
            return false;
    }
    return false;
}

bool IsMissionAbortable() {
    const GameRules* rules = GameRules::Current();
    const Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr;
    // A root implies that rules is set, which is why rules can be used here without a test of its
    // own.
    return root != nullptr && IsAbortableMission(root->GetActiveMission()) && rules->HasCheckpointRecord();
}

bool IsSkirmishMissionActive() {
    const GameRules* rules = GameRules::Current();
    const Mission* root = rules != nullptr ? rules->GetRootMission() : nullptr;
    return root != nullptr && IsSkirmishInChain(root->GetActiveMission(), root);
}

}  // namespace Yx
