// The rules' respawns: entries for entities registered for respawn, their
// timers started by a KilledMessage, the respawn itself at the first serving
// point, and the points. The cutscene actors' lookup reaches them through
// its seam, filled here at static initialisation.
//
// Lock-step: registrations, deaths and respawns happen inside the Game tick
// or script calls from it, alike on every peer; the fade of a
// checkpoint-loading entry is presentation.
#include <algorithm>
#include <cmath>

#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "game/rules/game_rules.h"
#include "game/rules/lobby_rules.h"
#include "game/rules/rules_cutscene_services.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_type.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

// Interned on first use. SetPlayerRespawnPosition gives its points this name, and FindRespawnPoint
// compares it with the entity's type and that type's parents.
const Name& PlayerPointName() {
    static const Name name = Name::Intern("Player", -1, kNAME_Keep);
    return name;
}

// The type or one of its parents is named name.
bool TypeChainHasName(const RTTIType* type, const Name& name) {
    for (; type != nullptr; type = type->Parent())
        if (type->GetName() == name)
            return true;
    return false;
}

// Defined ahead of the installer below, because globals of one source file are initialised in
// order and the installer hands out this object's address.
RulesCutsceneServices g_cutsceneServices;

const bool g_cutsceneServicesInstalled = [] {
    SetCutsceneGameServices(&g_cutsceneServices);
    return true;
}();

}  // namespace

namespace {

// The index of the first entry holding entity, or -1.
int32_t FindEntry(const Array<RespawnEntry>& entries, const Entity& entity) {
    for (uint32_t index = 0; index < entries.Count(); ++index)
        if (entries[index].entity.Peek() == &entity)
            return int32_t(index);
    return -1;
}

}  // namespace

// Records what is needed to make the entity again and starts listening for its death. An entity
// has one entry at most: registering it again changes the delay and the checkpoint choice, while a
// running timer, the team and the domain stay as recorded.
void GameRules::RegisterForRespawn(Entity& entity, int32_t playerIndex, float delay, bool loadCheckpoint) {
    // An infinite delay would never count down to zero, so the entry would wait for ever.
    if (!std::isfinite(delay)) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: a respawn delay that is not finite is refused for '%s'",
                      entity.CStr());
        return;
    }
    delay = std::max(delay, 0.0f);
    const int32_t found = FindEntry(m_respawnEntries, entity);
    if (found >= 0) {
        m_respawnEntries[uint32_t(found)].delay = delay;
        m_respawnEntries[uint32_t(found)].loadCheckpoint = loadCheckpoint;
        return;
    }
    RespawnEntry entry;
    // Prototype, type, team and domain name are noted now because the entity itself may be gone
    // when the timer runs out.
    entry.prototypeName = entity.GetPrototypeName();
    entry.team = entity.GetTeamIndex();
    entry.playerIndex = playerIndex;
    entry.entity.Set(&entity);
    entry.prototype = &entity.GetType();
    entry.domainName = entity.GetDomain() != nullptr ? entity.GetDomain()->GetName() : Name();
    entry.delay = delay;
    entry.loadCheckpoint = loadCheckpoint;
    m_respawnEntries.PushBack(std::move(entry));
    // Brings the entity's KilledMessage to HandleMessage, which starts the timer.
    entity.AddMessageListener(this);
}

// An existing entry keeps its delay; a new one is made with a delay of 0, so it acts on the first
// tick after the death.
void GameRules::SetLoadCheckpointOnDeath(Entity& entity, int32_t playerIndex, bool loadCheckpoint) {
    const int32_t found = FindEntry(m_respawnEntries, entity);
    if (found >= 0)
        m_respawnEntries[uint32_t(found)].loadCheckpoint = loadCheckpoint;
    else
        RegisterForRespawn(entity, playerIndex, 0.0f, loadCheckpoint);
}

namespace {

// Takes the rules off the entry's entity while they listen to it (its timer
// does not run).
void StopListening(RespawnEntry& entry, RTTIObject* rules) {
    Entity* entity = entry.entity.Get();
    // A running timer means HandleMessage has already taken the rules off the entity, so there is
    // nothing to remove.
    if (entity != nullptr && entry.timer == RespawnEntry::kTimerStopped)
        entity->RemoveMessageListener(rules);
}

}  // namespace

void GameRules::UnregisterForRespawn(const Entity& entity) {
    const int32_t found = FindEntry(m_respawnEntries, entity);
    if (found < 0)
        return;
    // Must come before the removal, since the entry is what leads to the entity being listened to.
    StopListening(m_respawnEntries[uint32_t(found)], this);
    m_respawnEntries.RemoveAt(uint32_t(found));
}

// Removes one entry at most, the latest registered with that prototype name. Several entities of
// one prototype need a call each.
void GameRules::UnregisterPrototypeForRespawn(const Name& prototypeName) {
    for (uint32_t index = m_respawnEntries.Count(); index-- > 0;) {
        if (m_respawnEntries[index].prototypeName != prototypeName)
            continue;
        StopListening(m_respawnEntries[index], this);
        m_respawnEntries.RemoveAt(index);
        return;
    }
}

void GameRules::RemoveAllRespawnEntries() {
    for (RespawnEntry& entry : m_respawnEntries)
        StopListening(entry, this);
    m_respawnEntries.Clear();
}

bool GameRules::IsRegisteredForRespawn(const Entity& entity) const { return FindEntry(m_respawnEntries, entity) >= 0; }

// Entries that load a checkpoint do not count, since their entity is not made again.
bool GameRules::IsAwaitingRespawn(const Entity& entity) const {
    const int32_t found = FindEntry(m_respawnEntries, entity);
    if (found < 0)
        return false;
    const RespawnEntry& entry = m_respawnEntries[uint32_t(found)];
    return !entry.loadCheckpoint && entry.timer != RespawnEntry::kTimerStopped;
}

// An entity without an entry is handed back as it is. For a registered one the timer is ignored
// and the replacement is returned, or null if none could be made; the entry is gone either way.
Entity* GameRules::RespawnNow(Entity& entity) {
    const int32_t found = FindEntry(m_respawnEntries, entity);
    return found >= 0 ? RespawnEntryAt(uint32_t(found)) : &entity;
}

// Starts the timer of the victim's entry. Other messages, and deaths of entities without an entry,
// are ignored.
void GameRules::HandleMessage(Message& message) {
    const KilledMessage* killed = RTTICast<KilledMessage>(&message);
    if (killed == nullptr)
        return;
    const Entity* victim = killed->victim.Peek();
    const int32_t found = victim != nullptr ? FindEntry(m_respawnEntries, *victim) : -1;
    if (found < 0)
        return;
    RespawnEntry& entry = m_respawnEntries[uint32_t(found)];
    // Listening ends as the timer starts. StopListening relies on the two changing together, so
    // neither should be moved without the other.
    if (Entity* entity = entry.entity.Get())
        entity->RemoveMessageListener(this);
    // The delay is copied at the death; registering again with another delay no longer changes
    // this countdown.
    entry.timer = entry.delay;
    if (!entry.loadCheckpoint)
        return;
    if (SceneGraph* scene = SceneGraph::Get()) {
        RenderSettings& settings = scene->Settings();
        settings.fadeOn = true;
        // Fade values follow from half the delay. A delay of 4 gives a floor of at least 2 and a
        // rate of about 0.5. A delay of 0 would divide by zero, so the divisor is held at 0.00001,
        // which gives a rate of about 100000.
        settings.fadeFloor = std::max(settings.fadeFloor, entry.delay * 0.5f);
        settings.fadeRate = 1.0f / std::max(entry.delay * 0.5f - 0.00001f, 0.00001f);
    }
}

void GameRules::TickRespawnEntries(float dt) {
    // The last first: an entry's respawn appends one and removes itself.
    for (uint32_t index = m_respawnEntries.Count(); index-- > 0;) {
        // The count is read afresh because a step can shorten the array. With three entries,
        // respawning index 2 appends at 3 and removes 2, so the new entry lands on 2 and is not
        // ticked again in this pass.
        if (index >= m_respawnEntries.Count())
            continue;
        if (m_respawnEntries[index].timer != RespawnEntry::kTimerStopped)
            TickRespawnEntry(m_respawnEntries[index], dt, int32_t(index));
    }
}

// Returns true once the entry has been dealt with. The reference is dead by then, as both branches
// change the array, so the work goes on by index.
bool GameRules::TickRespawnEntry(RespawnEntry& entry, float dt, int32_t index) {
    entry.timer -= dt;
    // A delay of 0.5 with ticks of 0.25 acts on the second tick, when the timer reaches exactly 0.
    // A delay of 0 acts on the first.
    if (entry.timer > 0.0f)
        return false;
    if (entry.loadCheckpoint) {
        SaveCheckpoint(kCheckpoint_Automatic, false, nullptr, nullptr);
        // The entry is dropped before the restore is requested, so that a further tick cannot act
        // on it again.
        m_respawnEntries.RemoveAt(uint32_t(index));
        RequestTextRestore();
    } else {
        RespawnEntryAt(uint32_t(index));
    }
    return true;
}

// The first point in the array that fits wins, so earlier points take precedence over later ones.
const RespawnPoint* GameRules::FindRespawnPoint(const RespawnEntry& entry) const {
    for (const RespawnPoint& point : m_respawnPoints) {
        const bool team = entry.team == -1 || point.team == -1 || point.team == entry.team;
        const bool name = point.name.IsEmpty() || TypeChainHasName(entry.prototype, point.name);
        // The wildcard works one way here: an entry with player -1 accepts any point, but a point
        // with player -1 does not serve an entry for player 2. For teams, -1 on either side is
        // enough.
        const bool player = entry.playerIndex == -1 || entry.playerIndex == point.playerIndex;
        if (team && name && player)
            return &point;
    }
    return nullptr;
}

// Makes a new entity at the serving point and moves the registration over to it. On failure it
// returns null and drops the entry, so the respawn is not tried again.
Entity* GameRules::RespawnEntryAt(uint32_t index) {
    if (index >= m_respawnEntries.Count())
        return nullptr;
    RespawnEntry& entry = m_respawnEntries[index];
    RTTIPrototype* prototype = FindPrototype(entry.prototypeName);
    const RespawnPoint* point = FindRespawnPoint(entry);
    Domain* domain = KnownDomainTable::Find(entry.domainName);
    if (prototype == nullptr || prototype->GetDescription() == nullptr || point == nullptr || domain == nullptr) {
        StopListening(entry, this);
        m_respawnEntries.RemoveAt(index);
        return nullptr;
    }
    // Copies: the registration below may move the array.
    const RespawnPoint at = *point;
    const int32_t playerIndex = entry.playerIndex;
    const float delay = entry.delay;
    const bool loadCheckpoint = entry.loadCheckpoint;
    const int32_t team = entry.team;
    const bool flag = entry.flag;
    // May be null when the old entity no longer exists; OnEntityRespawned allows for that.
    Entity* old = entry.entity.Get();
    Entity* made =
        Prototype::CreateEntity(at.position, prototype, domain, Prototype::kCreate_AddToWorld, at.orientation);
    if (made == nullptr) {
        StopListening(entry, this);
        m_respawnEntries.RemoveAt(index);
        return nullptr;
    }
    // Comes before the registration, which reads the new entity's team: a team assigned during
    // this call is the one the new entry records.
    OnEntityRespawned(old, *made, team, flag);
    // The new entry goes at the end, so the old one keeps its index.
    RegisterForRespawn(*made, playerIndex, delay, loadCheckpoint);
    // Checks that the index still holds an entry other than the new one. If the old entry went
    // away in the meantime, the new one may have moved into its place and must stay.
    if (index < m_respawnEntries.Count() && m_respawnEntries[index].entity.Peek() != made) {
        StopListening(m_respawnEntries[index], this);
        m_respawnEntries.RemoveAt(index);
    }
    return made;
}

// Moves the point that has this team, name and player, or appends one. Non-finite values are
// refused before they can reach an entity's transform.
void GameRules::SetRespawnPoint(const vec3& position, const quat& orientation, const Name& name, int32_t team,
                                int32_t playerIndex) {
    if (!IsFinite(position) || !IsFinite(orientation)) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: a respawn point that is not finite is refused");
        return;
    }
    for (RespawnPoint& point : m_respawnPoints) {
        // A playerIndex of -1 moves the first point with that team and name, whichever player it
        // belongs to, and that point keeps its own player index.
        if (point.team == team && point.name == name && (playerIndex == -1 || point.playerIndex == playerIndex)) {
            point.position = position;
            point.orientation = orientation;
            return;
        }
    }
    RespawnPoint point;
    point.position = position;
    point.orientation = orientation;
    point.name = name;
    point.team = team;
    point.playerIndex = playerIndex;
    m_respawnPoints.PushBack(point);
}

// Sets the point that serves this player on its present team. After a change of team a further
// point is added, and the one for the old team remains.
void GameRules::SetPlayerRespawnPosition(int32_t playerIndex, const vec3& position) {
    const Entity* player = GetPlayerEntity(playerIndex);
    if (player == nullptr)
        return;
    if (!IsFinite(position)) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: a respawn position that is not finite is refused");
        return;
    }
    const int32_t team = player->GetTeamIndex();
    for (RespawnPoint& point : m_respawnPoints) {
        if (point.team == team && point.name == PlayerPointName() && point.playerIndex == playerIndex) {
            // Just the position moves; the point keeps the orientation it had.
            point.position = position;
            return;
        }
    }
    RespawnPoint point;
    point.position = position;
    point.name = PlayerPointName();
    point.team = team;
    point.playerIndex = playerIndex;
    m_respawnPoints.PushBack(point);
}

void GameRules::SetPlayerRespawnPositionToEntity(const Entity& entity, int32_t playerIndex) {
    if (CoTransform* transform = entity.GetCoTransform())
        SetPlayerRespawnPosition(playerIndex, transform->GetAbsPosition());
}

// Makes the players' present positions their first respawn points, so the players have to be
// created and placed before this. Slots without an entity are skipped.
void GameRules::InitPlayerRespawnPoints() {
    for (int32_t player = 0; player < int32_t(m_players.Count()); ++player)
        if (const Entity* entity = GetPlayerEntity(player))
            SetPlayerRespawnPositionToEntity(*entity, player);
}

// ---- The cutscenes' questions, answered by the current rules

bool RulesCutsceneServices::IsRegisteredForRespawn(const Entity& entity) const {
    const GameRules* rules = GameRules::Current();
    return rules != nullptr && rules->IsRegisteredForRespawn(entity);
}

bool RulesCutsceneServices::IsAwaitingRespawn(const Entity& entity) const {
    const GameRules* rules = GameRules::Current();
    return rules != nullptr && rules->IsAwaitingRespawn(entity);
}

// Null here can mean that there are no rules, or that the rules could not make the replacement.
Entity* RulesCutsceneServices::RespawnNow(Entity& entity) {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->RespawnNow(entity) : nullptr;
}

bool RulesCutsceneServices::IsMultiplayer() const { return IsMultiplayerGame(); }

// The lobby's cutscenes start at once, faded or not; every other rules'
// wait for the fade.
bool RulesCutsceneServices::CutscenesWaitForFade() const {
    const GameRules* rules = GameRules::Current();
    // With no rules at all the answer is to wait.
    return rules == nullptr || !rules->IsA(LobbyRules::StaticType());
}

Entity* RulesCutsceneServices::LocalPlayer() {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetLocalPlayerEntity() : nullptr;
}

// Appends to out without clearing it. Slots without an entity and entities already destroyed are
// left out, so a position in the list is not a player index.
void RulesCutsceneServices::PlayerEntities(Array<Entity*>& out) {
    GameRules* rules = GameRules::Current();
    if (rules == nullptr)
        return;
    for (uint32_t player = 0; player < rules->PlayerCount(); ++player)
        if (Entity* entity = rules->GetPlayerEntity(int32_t(player)); entity != nullptr && !entity->IsDestroyed())
            out.PushBack(entity);
}

}  // namespace Yx
