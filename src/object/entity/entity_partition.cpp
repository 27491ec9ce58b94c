/*
 * Keeps entities findable by position: a grid holds one point and bounding radius per id, m_slots
 * holds each id's entity reference and absolute coordinates, and m_ids maps an entity's handle to
 * its id. Insert and Reinsert place an entity at once, or queue the request while the partition is
 * suspended. Update applies the queue, drops entities that are gone, reads new positions through
 * the describe hook and moves the grid points, on worker tasks if a dispatcher is given. QueryRect
 * turns grid hits into filtered entities, and FindEntitiesNear builds on it to refresh a
 * PartitionQuery and report who entered or left. Hooks can call back into the partition, so ids
 * and lookups are checked again after they run.
 */
#include "object/entity/entity_partition.h"

#include <algorithm>
#include <cmath>

#include "core/memory.h"
#include "core/seam_registry.h"
#include "core/task_dispatcher.h"
#include "core/trace.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

// Used while no describe hook is set. Only the position is filled in; the height offset and the
// radii keep the defaults of a fresh PartitionEntityInfo. An entity without a transform is
// refused.
bool DefaultDescribe(Entity& entity, PartitionEntityInfo& info) {
    CoTransform* transform = entity.GetCoTransform();
    if (transform == nullptr)
        return false;
    info = PartitionEntityInfo();
    info.position = transform->GetAbsPosition();
    return true;
}

// Constructed on the first call, so code that runs before main can already install hooks. The set
// is shared by all partitions.
EntityPartitionHooks& Hooks() {
    static EntityPartitionHooks hooks;
    return hooks;
}

// An installed hook replaces the default completely: when it answers false, the transform is not
// tried.
bool Describe(Entity& entity, PartitionEntityInfo& info) {
    const EntityPartitionHooks& hooks = Hooks();
    return hooks.describe != nullptr ? hooks.describe(entity, info) : DefaultDescribe(entity, info);
}

// The partition point: the position raised by the height offset.
vec3 PointOf(const PartitionEntityInfo& info) {
    return vec3(info.position.x, info.position.y + info.heightOffset, info.position.z);
}

// Orders by handle, not by address, so the result does not depend on where entities were
// allocated.
bool ByHandle(const Entity* a, const Entity* b) { return a->Handle() < b->Handle(); }

}  // namespace

// ---- PartitionQuery.

PartitionQuery::PartitionQuery(const vec3& centre_, uint32_t teamMode, float radius_, const char* name_,
                               uint32_t collisionFilter, int32_t team)
    : centre(centre_),
      radius(radius_),
      name(name_ != nullptr ? name_ : ""),
      filter(MakeFilterWord(collisionFilter, teamMode, team)) {}

uint32_t PartitionQuery::MakeFilterWord(uint32_t collisionFilter, uint32_t teamMode, int32_t team) {
    // Filter words hold teams 0-12 only; the field is four bits.
    const uint32_t teamBits = team >= 0 && team < Entity::kTeamCount ? uint32_t(team) : 0;
    // Bits 0-4 take the collision filter, bits 15-16 the team mode and bits 17-20 the team. Filter
    // 3, mode 1 and team 2 give 3 | ((1 | 2 << 2) << 15) = 3 | (9 << 15) = 294915. A team outside
    // the range is stored as 0, so it reads the same as team 0.
    return (collisionFilter & 0x1F) | (((teamMode & 0x3) | teamBits << 2) << 15);
}

// ---- Update tasks: each computes the points of a range of moves.

class EntityPartition::MoveBatch : public TaskDispatcher::ThreadTask {
public:
    EntityPartition* owner = nullptr;
    uint32_t begin = 0;
    uint32_t end = 0;

    // Arrays of batches are tagged kMEMTAG_TitleMisc; null when memory runs
    // out (new then gives null and constructs nothing).
    static void* operator new[](size_t size) noexcept {
        return Memory::Alloc(size, alignof(MoveBatch), kMEMTAG_TitleMisc);
    }
    static void operator delete[](void* block) { Memory::Free(block); }

protected:
    // Runs beside other batches: it writes only the points of its own range of m_moves and leaves
    // the grid as it is.
    void Execute() override { owner->ComputeMoves(begin, end); }
    // The grid and the slots are changed here, not in Execute, so the computing tasks never write
    // to shared structures.
    void Complete(TaskDispatcher*) override { owner->ApplyMoves(begin, end); }
};

// ---- EntityPartition.

EntityPartition::EntityPartition(const vec3& centre, float side)
    : m_grid(centre, side),
      m_slots(kMEMTAG_TitleMisc),
      m_ids(kMEMTAG_TitleMisc),
      m_pending(kMEMTAG_TitleMisc),
      m_queued(kMEMTAG_TitleMisc),
      m_moves(kMEMTAG_TitleMisc) {}

EntityPartition::~EntityPartition() { delete[] m_batches; }

// Being noexcept, a failed allocation makes the new expression yield null without running the
// constructor, so callers must check the result.
void* EntityPartition::operator new(size_t size) noexcept {
    return Memory::Alloc(size, alignof(EntityPartition), kMEMTAG_TitleMisc);
}
void EntityPartition::operator delete(void* block) { Memory::Free(block); }

// Returns the hooks that were set before, so a caller can put them back afterwards.
EntityPartitionHooks EntityPartition::SetHooks(const EntityPartitionHooks& hooks) {
    const EntityPartitionHooks previous = Hooks();
    Hooks() = hooks;
    return previous;
}
YX_SEAM("EntityPartition::SetHooks.describe", "object/entity", Hooks().describe != nullptr);
YX_SEAM("EntityPartition::SetHooks.collides", "object/entity", Hooks().collides != nullptr);
YX_SEAM("EntityPartition::SetHooks.intersectsSphere", "object/entity", Hooks().intersectsSphere != nullptr);
const EntityPartitionHooks& EntityPartition::GetHooks() { return Hooks(); }

// Each point is derived afresh from the slot's absolute coordinates, not from its previous point,
// so repeated shifts add up no error and no hook has to be asked.
void EntityPartition::Shift(const vec3& centre) {
    m_grid.SetCentre(centre);
    for (uint32_t id = 0; id < m_slots.Count(); ++id)
        if (m_grid.IsUsed(id))
            m_grid.Move(id, m_grid.FromAbsolute(m_slots[id].absolute));
}

// An entity that is already placed is moved to its current position instead of being added twice.
// While suspended, true means only that the request is queued; placing it can still fail in
// Update.
bool EntityPartition::Insert(Entity& entity) {
    if (entity.Handle() == kNoEntity)
        return false;
    return IsSuspended() ? Queue(entity, false) : Place(entity, false);
}

// Refuses an entity that is not placed yet, even if an insert for it is waiting in the queue.
bool EntityPartition::Reinsert(Entity& entity) {
    if (!Contains(entity))
        return false;
    return IsSuspended() ? Queue(entity, true) : Place(entity, true);
}

// The first queued request for an entity decides the reinsert flag; later ones are dropped and
// still answer true. The EntityRef in Pending holds a reference, so the handle cannot pass to
// another entity while it waits.
bool EntityPartition::Queue(Entity& entity, bool reinsert) {
    // One queued operation per entity is enough: it reads the entity when
    // applied.
    if (m_queued.Contains(entity.Handle()))
        return true;
    if (!m_queued.Set(entity.Handle(), true))
        return false;
    if (m_pending.PushBack(Pending{EntityRef(&entity), reinsert}) >= 0)
        return true;
    // Undoes the mark when the list could not grow. Otherwise later requests would answer true
    // with nothing pending.
    m_queued.Remove(entity.Handle());
    return false;
}

// Adds the entity or moves its existing entry. With mustExist it never adds. If the hook cannot
// describe the entity, an existing entry keeps its old point and radii.
bool EntityPartition::Place(Entity& entity, bool mustExist) {
    if (mustExist && !m_ids.Contains(entity.Handle()))
        return false;
    PartitionEntityInfo info;
    if (!Describe(entity, info))
        return false;
    // Looked up after the hook, which may have removed entities.
    const uint32_t* found = m_ids.Find(entity.Handle());
    if (found == nullptr && mustExist)
        return false;
    int64_t absolute[3];
    PartitionGrid::ToAbsolute(PointOf(info), absolute);
    const PartitionPoint point = m_grid.FromAbsolute(absolute);
    const int32_t bounding = PartitionGrid::RadiusToFixed(info.boundingRadius);
    uint32_t id;
    if (found != nullptr) {
        id = *found;
        m_grid.SetRadius(id, bounding);
        m_grid.Move(id, point);
    } else {
        // The serial advances only after every step has succeeded, so a failed insert uses none
        // up.
        id = m_grid.Add(m_nextSerial, point, bounding);
        if (id == PartitionGrid::kNone)
            return false;
        // Geometric growth: a resize to exactly id + 1 would move every slot
        // on each new entity.
        if (id >= m_slots.Count() &&
            ((id >= m_slots.Capacity() && !m_slots.Reserve(ArrayGrowCapacity(id + 1))) || !m_slots.TryResize(id + 1))) {
            // Takes the id back out of the grid, since a used id without a slot would make Update
            // and Shift index past m_slots.
            m_grid.Remove(id);
            return false;
        }
        if (!m_ids.Set(entity.Handle(), id)) {
            m_grid.Remove(id);
            return false;
        }
        ++m_nextSerial;
        // Set last, once nothing can fail any more, so the failure paths above have no reference
        // to drop.
        m_slots[id].entity.Set(&entity);
    }
    Slot& slot = m_slots[id];
    std::copy(absolute, absolute + 3, slot.absolute);
    slot.horizontalRadius = PartitionGrid::RadiusToFixed(info.horizontalRadius);
    NoteNaN(id, PointOf(info));
    return true;
}

// Warns only when the position turns NaN, not on each update while it stays so. A valid position
// clears the flag, and the next NaN warns again.
void EntityPartition::NoteNaN(uint32_t id, const vec3& point) {
    Slot& slot = m_slots[id];
    const bool nan = std::isnan(point.x) || std::isnan(point.y) || std::isnan(point.z);
    if (nan && !slot.nan) {
        const Entity* entity = slot.entity.Peek();
        Trace::Printf(TT_Object, TL_Warning, "EntityPartition: %s is at a NaN position; queries leave it out",
                      entity != nullptr ? entity->CStr() : "(gone)");
    }
    slot.nan = nan;
}

void EntityPartition::RemoveId(uint32_t id) {
    // Must come before Reset, because the map key is read from the slot's reference. The slot
    // itself stays in m_slots, so the other ids keep their indices.
    m_ids.Remove(m_slots[id].entity.Handle());
    m_slots[id].entity.Reset();
    m_slots[id].nan = false;
    m_grid.Remove(id);
}

// Takes effect at once even while suspended, which is why Update and ApplyMoves check their ids
// again. True when the entity was queued, placed or both.
bool EntityPartition::Remove(Entity& entity) {
    bool removed = false;
    // The list is scanned only if the entity was marked as queued. Going backwards, RemoveAt
    // shifts only items already visited.
    for (uint32_t i = m_queued.Remove(entity.Handle()) ? m_pending.Count() : 0; i-- > 0;) {
        if (m_pending[i].entity.Handle() == entity.Handle()) {
            m_pending.RemoveAt(i);
            removed = true;
        }
    }
    if (const uint32_t* found = m_ids.Find(entity.Handle())) {
        WriteSyncTraceNameLine(entity.GetWorld(), "Unregistering entity from SP:", entity.CStr());
        RemoveId(*found);
        removed = true;
    }
    return removed;
}

void EntityPartition::Resume() {
    YX_ASSERT_MSG(m_suspended > 0, "EntityPartition::Resume without Suspend");
    // Keeps the count from going below zero where the assert does not stop the program. Queued
    // requests are not applied here; they wait for the next Update.
    if (m_suspended > 0)
        --m_suspended;
}

bool EntityPartition::Contains(const Entity& entity) const { return m_ids.Contains(entity.Handle()); }

// Both radii are in the grid's fixed-point units. The outputs are left untouched when the entity
// is not placed.
bool EntityPartition::GetRadii(const Entity& entity, int32_t& horizontal, int32_t& bounding) const {
    const uint32_t* found = m_ids.Find(entity.Handle());
    if (found == nullptr)
        return false;
    horizontal = m_slots[*found].horizontalRadius;
    bounding = m_grid.RadiusOf(*found);
    return true;
}

void EntityPartition::ComputeMoves(uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i)
        m_moves[i].point = m_grid.FromAbsolute(m_moves[i].absolute);
}

void EntityPartition::ApplyMoves(uint32_t begin, uint32_t end) {
    for (uint32_t i = begin; i < end; ++i) {
        // The handle is compared as well as the id, so a move is never applied to a slot that no
        // longer holds the entity it was read from.
        const Move& move = m_moves[i];
        // A hook removed the entity after its move was taken.
        if (!m_grid.IsUsed(move.id) || m_slots[move.id].entity.Handle() != move.handle)
            continue;
        std::copy(move.absolute, move.absolute + 3, m_slots[move.id].absolute);
        m_grid.Move(move.id, move.point);
    }
}

void EntityPartition::Update(TaskDispatcher* dispatcher) {
    // While held, queued requests stay queued and placed entities keep their last points.
    if (m_held)
        return;
    // What the hooks do meanwhile is queued for the next update.
    Suspend();
    // The list is moved out and the marks cleared before any hook runs. Requests made by hooks
    // then go into the new list, without growing the one being walked or being taken for
    // duplicates.
    Array<Pending> pending(std::move(m_pending));
    m_pending = Array<Pending>(kMEMTAG_TitleMisc);
    m_queued.Clear();
    for (Pending& item : pending)
        if (Entity* entity = item.entity.Get())
            Place(*entity, item.reinsert);

    // Prune the entities that are gone; read where the others are now.
    m_moves.ClearKeepStorage();
    for (uint32_t id = 0; id < m_slots.Count(); ++id) {
        if (!m_grid.IsUsed(id))
            continue;
        Entity* entity = m_slots[id].entity.Peek();
        if (entity == nullptr) {
            // The reference still knows its handle after the entity is gone, which lets RemoveId
            // find the map entry.
            RemoveId(id);
            continue;
        }
        PartitionEntityInfo info;
        if (!Describe(*entity, info))
            continue;
        if (!m_grid.IsUsed(id))
            continue;  // the hook removed it
        Move move;
        move.id = id;
        move.handle = m_slots[id].entity.Handle();
        PartitionGrid::ToAbsolute(PointOf(info), move.absolute);
        NoteNaN(id, PointOf(info));
        m_moves.PushBack(move);
    }
    m_grid.RefreshMaxRadius();

    // The points are computed in batches, on workers when there are any; the
    // completions apply them here, in batch order.
    const uint32_t batches = (m_moves.Count() + kUpdateBatch - 1) / kUpdateBatch;
    // The array is kept between updates and replaced only when more batches are needed. The old
    // tasks can go first, since their fields are filled in anew each time.
    if (dispatcher != nullptr && batches > m_batchCapacity) {
        delete[] m_batches;
        m_batches = new MoveBatch[batches];
        // Zero after a failed allocation sends this update down the path without tasks, and the
        // next one tries to allocate again.
        m_batchCapacity = m_batches != nullptr ? batches : 0;
        if (m_batches == nullptr)
            Trace::Printf(TT_Object, TL_Error, "EntityPartition::Update: out of memory for %u tasks; moving here",
                          batches);
    }
    if (dispatcher == nullptr || batches == 0 || batches > m_batchCapacity) {
        ComputeMoves(0, m_moves.Count());
        ApplyMoves(0, m_moves.Count());
    } else {
        for (uint32_t b = 0; b < batches; ++b) {
            m_batches[b].owner = this;
            m_batches[b].begin = b * kUpdateBatch;
            // The last batch may be short. If kUpdateBatch were 100, 250 moves would make (250 +
            // 99) / 100 = 3 batches, covering 0-100, 100-200 and 200-250.
            m_batches[b].end = std::min(m_moves.Count(), (b + 1) * kUpdateBatch);
        }
        dispatcher->AddTasks(batches, m_batches);
        // The tasks work on m_moves and the grid, so they must be finished before Update returns
        // and requests act directly again.
        dispatcher->Wait(/*collect=*/true);
    }
    Resume();
}

// Appends to out without clearing it and returns how many were added. A filter whose hook is not
// set lets everything through, so precise has an effect only with an intersectsSphere hook.
uint32_t EntityPartition::QueryRect(const vec3& centre, float radius, Array<Entity*>& out, uint32_t filterWord,
                                    bool precise) const {
    // Each querying thread keeps a scratch list; a query that a hook starts
    // meanwhile takes one of its own.
    thread_local Array<uint32_t> scratch(kMEMTAG_TitleMisc);
    thread_local bool scratchInUse = false;
    Array<uint32_t> own(kMEMTAG_TitleMisc);
    const bool nested = scratchInUse;
    Array<uint32_t>& ids = nested ? own : scratch;
    scratchInUse = true;
    ids.ClearKeepStorage();
    m_grid.Query(m_grid.ToPoint(centre), PartitionGrid::RadiusToFixed(radius), ids);
    const EntityPartitionHooks& hooks = Hooks();
    uint32_t appended = 0;
    for (uint32_t id : ids) {
        Entity* entity = m_slots[id].entity.Peek();
        if (entity == nullptr)
            continue;  // gone; pruned at the next update
        if (hooks.collides != nullptr && !hooks.collides(*entity, filterWord))
            continue;
        if (precise && hooks.intersectsSphere != nullptr && !hooks.intersectsSphere(*entity, centre, radius))
            continue;
        if (out.PushBack(entity) >= 0)
            ++appended;
    }
    // Restores what this call found. An outer query finds false; one nested in it finds true, uses
    // its own list and puts true back, so the scratch list stays reserved until the outer query
    // ends.
    scratchInUse = nested;
    return appended;
}

// Without a listener the results are simply replaced. With one, the new set is compared with the
// previous results and the differences are reported. A disabled query keeps its old results.
void EntityPartition::FindEntitiesNear(PartitionQuery& query, EntityPartition* partition) {
    if (!query.enabled || partition == nullptr)
        return;
    if (Entity* centre = query.centreEntity.Get()) {
        // A centre the partition cannot describe (no body) is still where
        // its transform is: a query made before its entity was placed would
        // otherwise stay at the origin.
        PartitionEntityInfo info;
        if (Describe(*centre, info))
            query.centre = info.position;
        else if (CoTransform* transform = centre->GetCoTransform())
            query.centre = transform->GetAbsPosition();
    }
    Array<Entity*> found(kMEMTAG_TitleMisc);
    partition->QueryRect(query.centre, query.radius, found, query.filter, false);
    if (query.listener == nullptr) {
        query.results.Clear();
        for (Entity* entity : found)
            query.results.PushBack(entity);
        return;
    }

    // Both sets in handle order; walk them side by side.
    std::sort(found.begin(), found.end(), ByHandle);
    Array<Entity*> entered(kMEMTAG_TitleMisc);
    Array<Entity*> left(kMEMTAG_TitleMisc);
    bool changed = false;
    uint32_t i = 0;
    uint32_t j = 0;
    EntityHandleArray& current = query.results;
    // With 5, 8, 9 found and 5, 7, 9 held before: 5 matches, 7 is below 8 and has left, 8 is below
    // 9 and has entered, 9 matches. This needs the held set in handle order, which rewriting it
    // from the sorted list keeps.
    while (i < found.Count() || j < current.Count()) {
        const EntityHandle now = i < found.Count() ? found[i]->Handle() : kNoEntity;
        const EntityHandle before = j < current.Count() ? current[j] : kNoEntity;
        // Tested first, because -1 would otherwise compare as lower than any real handle.
        if (j < current.Count() && before == kNoEntity) {
            // Released by its holder: the rest stays in order.
            ++j;
            changed = true;
        } else if (j >= current.Count() || (i < found.Count() && now < before)) {
            entered.PushBack(found[i++]);
            changed = true;
        } else if (i >= found.Count() || before < now) {
            // A handle whose entity is gone leaves the set unreported.
            if (Entity* entity = current.Resolve(j))
                left.PushBack(entity);
            ++j;
            changed = true;
        } else {
            ++i;
            ++j;
        }
    }
    if (!changed)
        return;
    // Updated before the listener is called, so the listener sees the new set in the query.
    current.Clear();
    for (Entity* entity : found)
        current.PushBack(entity);
    // Both lists can be empty although the set changed, when only handles of vanished entities
    // were dropped; the listener is not called then.
    if (!entered.IsEmpty() || !left.IsEmpty())
        query.listener->OnPartitionEvent(entered, left);
}

}  // namespace Yx
