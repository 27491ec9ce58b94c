/*
 * Registers a listener with its simulation world for exactly as long as it lives, and holds what
 * derived listeners share: the filter word, the event targets and the lock. Construction adds it
 * to the world's list and destruction takes it out, each with a trace line for a traced world. A
 * null world skips both.
 */
#include "physics/components/world_physics_listener.h"

#include "core/string.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/world/collision_filter_info.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// "label 0xINDEX 0xCOUNT \n" for the Game world only.
void TraceListHex(const SimWorld& world, const char* label, int32_t index, uint32_t count) {
    if (!IsSyncTraced(&world))
        return;
    // The hex forms end with their blank already.
    String line(label);
    line.Append(" ");
    AppendSyncTraceHex(line, static_cast<uint32_t>(index));
    AppendSyncTraceHex(line, count);
    line.Append("\n");
    if (SyncTraceSink* sink = GetSyncTraceSink())
        sink->Append(line.CStr(), line.Length());
}

}  // namespace

WorldPhysicsListener::WorldPhysicsListener(int32_t layer, int32_t teamMode, SimWorld& world, int32_t team)
    : WorldPhysicsListener(layer, teamMode, &world, team) {}

WorldPhysicsListener::WorldPhysicsListener(int32_t layer, int32_t teamMode, SimWorld* world, int32_t team)
    : m_world(world),
      m_filter(CollisionFilterInfo::Make(static_cast<uint32_t>(layer), static_cast<uint32_t>(teamMode), team).word) {
    if (world == nullptr)
        return;
    // Read before the add and again after it: with two listeners present the trace shows 2 and 3.
    const uint32_t index = world->PhysicsListenerCount();
    world->AddPhysicsListener(this);
    TraceListHex(*world, "Adding PhysicsListener", static_cast<int32_t>(index), world->PhysicsListenerCount());
}

WorldPhysicsListener::~WorldPhysicsListener() {
    if (m_world == nullptr)
        return;
    // Traced before the removal, so the count still includes this listener.
    const uint32_t count = m_world->PhysicsListenerCount();
    const int32_t index = m_world->FindPhysicsListener(this);
    TraceListHex(*m_world, "Removing PhysicsListener", index, count);
    m_world->RemovePhysicsListener(this);
}

// Duplicates are kept: a target added twice has two entries, and each RemoveEventListener call
// takes out one.
void WorldPhysicsListener::AddEventListener(IPhysicsEventListener* target) {
    if (target != nullptr)
        m_targets.PushBack(target);
}

void WorldPhysicsListener::RemoveEventListener(IPhysicsEventListener* target) {
    const int32_t index = m_targets.Find(target);
    if (index >= 0)
        m_targets.RemoveAt(static_cast<uint32_t>(index));
}

void WorldPhysicsListener::Lock() {
    // Tries without waiting first and blocks only if the lock is taken; either way the caller
    // holds it on return and owes one Unlock.
    if (!m_lock.TryEnter())
        m_lock.Enter();
}

}  // namespace Yx
