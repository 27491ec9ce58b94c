/*
 * Finds who stands inside a trigger volume by testing positions against its shape on each active
 * tick, and turns the difference from the previous update into entered and exited lists. Tick runs
 * Update, which gathers candidates from the rules' players and the tracked entities, matches them
 * against m_occupants and calls NotifyListeners once the occupants are up to date. Adding,
 * removing or switching the trigger forgets the occupants silently. DepthWeight and
 * InverseEdgeWidth are free helpers for triggers that have an edge width.
 */
#include "world/triggers/co_player_trigger.h"

#include "net/current_session.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "world/progress/data/local_unlocks.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {

YX_RTTI_DEFINE(CoPlayerTrigger, CoTriggerVolume)

namespace {

// The entity's absolute position; the origin without a transform.
vec3 AbsolutePosition(Entity& entity) {
    CoTransform* transform = entity.GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

int32_t FindEntry(const Array<Entity*>& entities, const Entity* entity) {
    for (uint32_t i = 0; i < entities.Count(); ++i)
        if (entities[i] == entity)
            return int32_t(i);
    return -1;
}

}  // namespace

const AttributeList& CoPlayerTrigger::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPlayerTrigger, CoTriggerVolume>([](AttributeDeclarer<CoPlayerTrigger>& d) {
        d.Member("LocalPlayerOnly", &CoPlayerTrigger::m_localPlayerOnly);
        d.Member("MissionPrereqs", &CoPlayerTrigger::m_missionPrereqs);
        d.Member("MissionPostreqs", &CoPlayerTrigger::m_missionPostreqs);
        d.Member("UnlockId", &CoPlayerTrigger::m_unlockId);
    });
}

// The array starts on the inline buffer of eight entries. m_occupantBuffer is declared before
// m_occupants, so it is constructed first and destroyed last; that order must stay.
CoPlayerTrigger::CoPlayerTrigger() : m_occupants(m_occupantBuffer, kInlineEntries) {}

CoPlayerTrigger::~CoPlayerTrigger() = default;

void CoPlayerTrigger::OnAdded() {
    ClearOccupants();
    CoTransform::OnAdded();
}

void CoPlayerTrigger::OnRemoved() {
    ClearOccupants();
    CoTransform::OnRemoved();
}

// A player still inside after reactivation is missing from the occupants, so the next update
// reports a fresh entry.
void CoPlayerTrigger::OnActiveChanged() { ClearOccupants(); }

void CoPlayerTrigger::Tick(float dt) {
    CoTriggerVolume::Tick(dt);
    if (IsActive())
        Update();
}

bool CoPlayerTrigger::IsEntityInside(const Entity* entity) const {
    if (entity == nullptr)
        return false;
    return const_cast<CoPlayerTrigger*>(this)->Contains(AbsolutePosition(*const_cast<Entity*>(entity)));
}

void CoPlayerTrigger::AddTrackedEntity(Entity* entity) {
    if (entity == nullptr)
        return;
    // A player held in both lists would become two candidates, and so two occupants with two
    // reports.
    if (const TriggerRules* rules = GetTriggerRules()) {
        for (int32_t i = 0; i < rules->PlayerCount(); ++i)
            if (rules->PlayerEntity(i) == entity)
                return;
    }
    if (m_tracked.Find(entity->Handle()) < 0)
        m_tracked.PushBack(entity);
}

bool CoPlayerTrigger::MissionPrerequisitesPass() const {
    if (m_missionPrereqs.IsEmpty() && m_missionPostreqs.IsEmpty())
        return true;
    // Without rules no mission counts as completed: a non-empty prerequisite list then fails,
    // while postrequisites alone pass.
    const TriggerRules* rules = GetTriggerRules();
    for (const Name& name : m_missionPrereqs)
        if (rules == nullptr || !rules->IsMissionCompleted(name))
            return false;
    for (const Name& name : m_missionPostreqs)
        if (rules != nullptr && rules->IsMissionCompleted(name))
            return false;
    return true;
}

float DepthWeight(CoTriggerVolume& volume, Entity* entity, float inverseEdgeWidth) {
    if (entity == nullptr)
        return 0.0f;
    const Transform& own = volume.GetAbsTransform();
    vec3 local = AbsolutePosition(*entity) - own.position;
    if (volume.GetShapeKind() != CoTriggerVolume::kShape_Box)
        local = quat::Rotate(local, own.rotation.Conjugate());
    // SignedDistance is negative inside, hence the minus. At 2.5 units below the surface with an
    // edge width of 10 the weight is 2.5 * 0.1 = 0.25.
    const float weight = -volume.SignedDistance(local) * inverseEdgeWidth;
    // The negated comparison also catches NaN, for which every ordered comparison is false.
    if (!(weight > 0.0f))
        return 0.0f;
    return weight < 1.0f ? weight : 1.0f;
}

float InverseEdgeWidth(float width) {
    constexpr float kMinEdgeWidth = 0.001f;
    // A width of 4 gives 0.25; 0 or a negative width gives 1000. The operand order matters: NaN >
    // kMinEdgeWidth is false, so NaN picks the minimum.
    return 1.0f / (width > kMinEdgeWidth ? width : kMinEdgeWidth);
}

void CoPlayerTrigger::Update() {
    Entity* candidateBuffer[kInlineEntries];
    Array<Entity*> candidates(candidateBuffer, kInlineEntries);
    // While the mission lists fail the candidates stay empty, so everyone who was inside is
    // reported as exited below.
    if (MissionPrerequisitesPass()) {
        if (const TriggerRules* rules = GetTriggerRules()) {
            // The local player's index differs between peers: a multiplayer
            // game follows player index 0 on every peer instead.
            const int32_t only = !m_localPlayerOnly ? -1 : IsMultiplayerGame() ? 0 : rules->LocalPlayerIndex();
            for (int32_t i = 0; i < rules->PlayerCount(); ++i) {
                if (m_localPlayerOnly && i != only)
                    continue;
                Entity* player = rules->PlayerEntity(i);
                if (player != nullptr && Contains(AbsolutePosition(*player)))
                    candidates.PushBack(player);
            }
        }
        for (uint32_t i = 0; i < m_tracked.Count();) {
            Entity* entity = m_tracked.Resolve(i);
            if (entity == nullptr) {
                // Another handle takes the freed slot, so i stays put to test that one next.
                m_tracked.RemoveAtSwap(i);
                continue;
            }
            if (Contains(AbsolutePosition(*entity)))
                candidates.PushBack(entity);
            ++i;
        }
    }
    if (candidates.IsEmpty() && m_occupants.IsEmpty())
        return;

    TrackedEntry enteredBuffer[kInlineEntries];
    TrackedEntry exitedBuffer[kInlineEntries];
    Array<TrackedEntry> entered(enteredBuffer, kInlineEntries);
    Array<TrackedEntry> exited(exitedBuffer, kInlineEntries);
    for (uint32_t i = 0; i < m_occupants.Count();) {
        const Entity* entity = m_occupants[i].entity.Peek();
        const int32_t found = entity != nullptr ? FindEntry(candidates, entity) : -1;
        if (found >= 0) {
            // This occupant stayed, so it is struck from the candidates; what remains after the
            // loop are the newcomers. The swap moves the last candidate forward: with occupant A
            // and candidates A, B, C the newcomers are C, B.
            candidates.RemoveAtSwap(uint32_t(found));
            ++i;
            continue;
        }
        // An entity that no longer exists is dropped without a report.
        if (entity != nullptr)
            exited.PushBack(m_occupants[i]);
        // RemoveAt instead of a swap keeps the remaining occupants in order of entry.
        m_occupants.RemoveAt(i);
    }
    for (Entity* entity : candidates) {
        TrackedEntry entry;
        entry.entity.Set(entity);
        entered.PushBack(entry);
        m_occupants.PushBack(entry);
    }
    // m_occupants already holds the new state, so an override that reads GetOccupants sees it.
    if (!entered.IsEmpty() || !exited.IsEmpty())
        NotifyListeners(entered, exited);
    // The update in which the last occupant leaves still counts: someone inside for three updates
    // and gone on the fourth adds 4.
    if (m_unlockId != kULE_None) {
        if (LocalUnlocks* unlocks = GetLocalUnlocks())
            unlocks->IncrementEvent(m_unlockId);
    }
}

}  // namespace Yx
