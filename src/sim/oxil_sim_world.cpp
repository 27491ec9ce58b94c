/*
 * Adds the game's tick lists and a separate navigation list to the base world, and steps them in a
 * fixed pass order. Init turns list names into numbers, the add and remove overrides keep the
 * navigation list matched to the base's lists, and StepUpdate walks both. Init has to come before
 * the first component, because the list numbers and the navigation type are unknown until then.
 */
#include "sim/oxil_sim_world.h"

#include "object/entity/component.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

// The base's search takes the first entry a type derives from, so a base placed above its derived
// type would collect that type's components.
const char* const OxilSimWorld::kListTypeNames[kListTypeCount] = {
    "CoPhysicsFixedRigidBody",
    "CoSkeleton",
    "CoRagdoll",
    "CoPhysicsRigidBody",
    "CoPhysics",
    "CoSimulation",
    "CoTriggerVolume",
    "CoController",
    "CoInteraction",
    "CoNavigation",
    "CoLocomotion",
    "CoObstacleAvoidance",
    "CoCombatReservation",
    "CoCamera",
    "CoCameraController",
    "CoDamageableBase",
    "CoVoiceBase",
    "CoBuffAggregator",
    "CoCombatRegion",
    "CoWeapon",
    "CoTurretAI",
    "CoEmplacement",
    "CoEffect",
    "CoRenderMesh",
    "CoDebugRender",
    "CoLight",
    "CoTeam",
    "CoTransform",
    "CoSoundData",
    "CoObstacle",
    "CoOccluder",
    "CoIncluder",
    "CoScript",
    "CoSpline",
    "CoInventory",
    "CoNavWaypoint",
    "CoPlayerStart",
    "CoPathObstruction",
    "CoDummyPhysics",
};

OxilSimWorld::OxilSimWorld(uint32_t index, PhysicsWorld* physics)
    : SimWorld(index, physics), m_unitNavigation(kMEMTAG_Container) {}

OxilSimWorld::~OxilSimWorld() {
    // While the unit list still exists: leaving entities reach this class.
    DestroyAllEntities();
}

void OxilSimWorld::Init() {
    StartPool();
    RegisterListTypes(kListTypeNames, kListTypeCount);
    // Searches the names registered just above, so the two calls cannot trade places;
    // CoCombatReservation gives 12, and a name not in the table gives -1.
    m_gameLists = GameLists{
        ListIndexOf("CoCombatReservation"), ListIndexOf("CoVoiceBase"), ListIndexOf("CoBuffAggregator"),
        ListIndexOf("CoCombatRegion"),      ListIndexOf("CoWeapon"),    ListIndexOf("CoTurretAI"),
        ListIndexOf("CoEmplacement"),       ListIndexOf("CoEffect"),
    };
    m_navigationType = Lists().navigation >= 0 ? ListType(uint32_t(Lists().navigation)) : nullptr;
    m_unitNavigation.Clear();
}

bool OxilSimWorld::IsNavigation(const Component& component) const {
    return m_navigationType != nullptr && component.GetType().IsDerivedFrom(*m_navigationType);
}

void OxilSimWorld::AddComponent(Component& component) {
    // The base ignores a component that is already listed; without this test a repeated add would
    // enter it twice in the navigation list.
    const bool wasIn = component.WorldListIndex() >= 0;
    SimWorld::AddComponent(component);
    if (!wasIn && component.WorldListIndex() >= 0 && IsNavigation(component))
        m_unitNavigation.PushBack(&component);
}

void OxilSimWorld::RemoveComponent(Component& component) {
    SimWorld::RemoveComponent(component);
    if (!IsNavigation(component))
        return;
    // WorldListIndex is the place in the base's list, not in this one, so the component has to be
    // searched for.
    const int32_t index = m_unitNavigation.Find(&component);
    if (index >= 0)
        m_unitNavigation.RemoveAtSwap(uint32_t(index));
}

// The engine's passes with the game's in between; the CoNavigation list
// itself is not ticked (the unit list holds the same components).
void OxilSimWorld::StepUpdate(float step) {
    StepBegin(step);
    const PassLists& lists = Lists();
    TickList(lists.simulation, step);
    TickList(lists.controller, step);
    TickList(lists.interaction, step);
    TickList(m_gameLists.combatReservation, step);
    TickList(lists.damageable, step);
    NavigationPass(m_unitNavigation, step);
    TickList(lists.locomotion, step);
    TickList(m_gameLists.voice, step);
    TickList(m_gameLists.buffAggregator, step);
    TickList(m_gameLists.combatRegion, step);
    TickList(m_gameLists.weapon, step);
    TickList(m_gameLists.turretAI, step);
    TickList(m_gameLists.emplacement, step);
    TickList(m_gameLists.effect, step);
    // Components whose type matched no table entry; one that matched an entry without a pass here,
    // such as CoLight, is not among them.
    TickComponentList(UncachedComponents(), step);
    StepEnd(step);
}

}  // namespace Yx
