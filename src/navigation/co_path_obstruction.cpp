/*
 * Turns point entities or a body's bounds into a world-space outline and asks the obstruction
 * manager to create or remove the record made from it. The component callbacks and the script
 * function all go through SetActive, which drops repeated requests, checks whether the stored
 * handle still resolves to a record and calls BuildOutline just when a new one is needed. m_active
 * holds the requested state, so it is also true when no outline or no manager was available.
 */
#include "navigation/co_path_obstruction.h"

#include "core/quat.h"
#include "core/trace.h"
#include "navigation/navigation_script_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_state.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "physics/components/co_physics.h"

namespace Yx {

YX_RTTI_DEFINE(CoPathObstruction, Component)

namespace {

// The help text's two sentence breaks are runs of 24 blanks.
#define YX_PATH_OBSTRUCTION_BREAK "                        "
constexpr const char kHardHelp[] =
    "A 'hard' obstruction will actually prevent movement through it." YX_PATH_OBSTRUCTION_BREAK
    "A soft obstruction will only make the path cost more expensive," YX_PATH_OBSTRUCTION_BREAK
    "making it more likely to be avoided.";
#undef YX_PATH_OBSTRUCTION_BREAK

// Prototypes whose outlines were cut to the point limit, reported once each.
Array<Name>& ReportedPrototypes() {
    // One list for the whole process, shared by the components of all worlds and not locked, so it
    // relies on the main-thread rule.
    static Array<Name> reported(kMEMTAG_Navigation);
    return reported;
}

}  // namespace

const AttributeList& CoPathObstruction::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoPathObstruction, Component>([](AttributeDeclarer<CoPathObstruction>& d) {
        // These defaults repeat the member initialisers in the header, so a change to one needs
        // the same change in the other.
        d.Member("StartActive", &CoPathObstruction::m_startActive).SetDefault(Any::Make(true));
        d.Member("HardObstruction", &CoPathObstruction::m_hardObstruction)
            .SetDefault(Any::Make(true))
            .SetDescription(kHardHelp);
        d.Member("UsePhysics", &CoPathObstruction::m_usePhysics).SetDefault(Any::Make(false));
        d.Member("ObstructionPoints", &CoPathObstruction::m_obstructionPoints);
        d.Member("ObstructionPointNames", &CoPathObstruction::m_obstructionPointNames);
    });
}

void CoPathObstruction::OnAdded() {
    if (m_startActive && !m_usePhysics)
        SetActive(true);
}

void CoPathObstruction::OnRemoved() { SetActive(false); }

void CoPathObstruction::OnSiblingAdded(Component& sibling) {
    // The outline needs the body.
    if (m_startActive && m_usePhysics && sibling.IsA(CoPhysics::StaticType()))
        SetActive(true);
}

void CoPathObstruction::SetActive(bool active) {
    if (active == m_active)
        return;
    // Set before the outline is tried: after an activation that found no points, another
    // SetActive(true) returns at the top, and it takes a SetActive(false) first to try again.
    m_active = active;
    PathObstructionManager* manager = PathObstructionManager::Get();
    const bool named = manager != nullptr && manager->Resolve(m_obstruction) != nullptr;
    if (!active) {
        if (named)
            manager->RequestRemoval(m_obstruction);
        return;
    }
    if (named || manager == nullptr)
        return;
    Array<vec3> outline(kMEMTAG_Navigation);
    // The record gets its shape and hardness here. SetHardObstruction and later moves of the
    // points or the body do not reach a record that already exists.
    if (BuildOutline(outline))
        m_obstruction = manager->Create(outline.Data(), outline.Count(), m_hardObstruction);
}

bool CoPathObstruction::BuildOutline(Array<vec3>& out) {
    Entity* owner = GetEntity();
    if (m_usePhysics) {
        CoPhysics* physics = GetEntityPhysics(owner);
        if (physics == nullptr)
            return false;
        const Box3& box = physics->GetLocalBounds();
        const quat rotation = physics->GetAbsOrientation();
        const vec3 position = physics->GetAbsPosition();
        // The corners go round the rectangle so that neighbours share an edge. A box from (-1, 0,
        // -2) to (1, 3, 2) gives (1, 0, 2), (1, 0, -2), (-1, 0, -2), (-1, 0, 2); another order
        // could make the outline cross itself.
        const vec3 corners[4] = {vec3(box.max.x, box.min.y, box.max.z), vec3(box.max.x, box.min.y, box.min.z),
                                 vec3(box.min.x, box.min.y, box.min.z), vec3(box.min.x, box.min.y, box.max.z)};
        for (const vec3& corner : corners)
            out.PushBack(quat::Rotate(corner, rotation) + position);
        return true;
    }
    // Names are looked up while the point list is empty, so points set directly take precedence
    // and found ones are reused by later activations. Names without an entity are skipped; if none
    // is found, the next activation that builds an outline looks again.
    if (m_obstructionPoints.IsEmpty() && owner != nullptr && owner->GetWorld() != nullptr) {
        EntityRegistry& names = owner->GetWorld()->EntityNames();
        for (const Name& name : m_obstructionPointNames)
            if (Entity* point = names.FindEntity(name))
                m_obstructionPoints.PushBack(EntityRef(point));
    }
    for (EntityRef& ref : m_obstructionPoints) {
        // Counts points already placed, so references without an entity or transform do not use up
        // the limit.
        if (out.Count() >= PathObstruction::kMaxPoints) {
            const Name prototype = owner != nullptr ? owner->GetPrototypeName() : Name();
            Array<Name>& reported = ReportedPrototypes();
            if (reported.Find(prototype) < 0) {
                reported.PushBack(prototype);
                Trace::Printf(TT_SAI, TL_Warning,
                              "CoPathObstruction (%s): more than %u outline points; the rest dropped", prototype.CStr(),
                              PathObstruction::kMaxPoints);
            }
            break;
        }
        Entity* point = ref.Get();
        CoTransform* transform = point != nullptr ? point->GetCoTransform() : nullptr;
        if (transform != nullptr)
            out.PushBack(transform->GetAbsPosition());
    }
    return !out.IsEmpty();
}

namespace {

// SetDynamicPathObstructionActive(entity or entity name, active).
int SetDynamicPathObstructionActive(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = NavScriptEntity(L, 1);
    auto* component = entity != nullptr ? entity->GetComponent<CoPathObstruction>() : nullptr;
    if (component != nullptr)
        component->SetActive(LuaToBool(L, 2));
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetDynamicPathObstructionActive", SetDynamicPathObstructionActive)

void CoPathObstruction::HashSyncState(SyncStateHash& hash) const {
    // Bit 0 is active, bit 1 hard, bit 2 physics: an active hard obstruction shaped by points
    // gives 3. The point count goes in before the handles so that the list's length is part of the
    // hash too.
    hash.Word(uint32_t(m_active) | uint32_t(m_hardObstruction) << 1 | uint32_t(m_usePhysics) << 2);
    hash.Word(m_obstructionPoints.Count());
    for (const EntityRef& point : m_obstructionPoints)
        hash.Int(point.Handle());
}

}  // namespace Yx
