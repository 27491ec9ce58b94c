// OxilSimWorld: the game's simulation world (all five worlds are of this
// class). It keeps the engine world's frame, tick, trace lines and tasks,
// registers the game's component types for tick lists, keeps the unit
// navigation list, and steps the game's passes in its own order.
//
// Ownership and threading: as SimWorld.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "sim/sim_world.h"

namespace Yx {

class OxilSimWorld : public SimWorld {
public:
    // The game's tick-list types, derived types before their bases.
    static constexpr uint32_t kListTypeCount = 39;
    static const char* const kListTypeNames[kListTypeCount];

    explicit OxilSimWorld(uint32_t index, PhysicsWorld* physics = nullptr);
    ~OxilSimWorld() override;

    void Init() override;
    // The engine's add and remove, and a navigation component (a CoNavigation
    // or a type derived from it) also joins / leaves the unit navigation list.
    void AddComponent(Component& component) override;
    void RemoveComponent(Component& component) override;
    void StepUpdate(float step) override;

    // The navigation components the step ticks and updates, in joining order
    // as changed by removals (the last moves into the freed place).
    const Array<Component*>& UnitNavigation() const { return m_unitNavigation; }

private:
    bool IsNavigation(const Component& component) const;

    struct GameLists {
        int32_t combatReservation, voice, buffAggregator, combatRegion, weapon, turretAI, emplacement, effect;
    };
    GameLists m_gameLists{};
    const RTTIType* m_navigationType = nullptr;
    Array<Component*> m_unitNavigation;
};

}  // namespace Yx
