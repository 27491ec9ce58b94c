// What the AI asks of the gameplay components above it, which it cannot
// include:
// - whether an entity's interaction is in use (a target with an interaction
//   in use counts as a player): a slot the gameplay components fill at
//   start-up; while empty no interaction is in use.
// - whether an entity has a component of a class defined above the AI (a
//   turret AI on a target): RegisteredComponentType finds the class by its
//   registered name, so a class not registered is never present.
// - the mission rules' sniper perches: a slot that starts with the mission
//   rules' claim (a free point of the group nearest the unit), which tests
//   may replace.
//
// Main thread, inside the Game world's tick; the answers read only
// lock-step state.
#pragma once
#include "core/vec3.h"

namespace Yx {

class Component;
class Entity;
class RTTIType;

// Answers whether entity's interaction is in use.
using InteractionInUseQuery = bool (*)(const Entity& entity);

// Installs query (null: none) and answers the one it replaces.
InteractionInUseQuery SetInteractionInUseQuery(InteractionInUseQuery query);
// The installed query's answer; false while none is installed.
bool IsInteractionInUse(const Entity& entity);

// Claims a perch point for entity and writes it into out; false when none
// is free.
using PerchPointQuery = bool (*)(Entity& entity, vec3& out);

// Installs query (null: none) and answers the one it replaces.
PerchPointQuery SetPerchPointQuery(PerchPointQuery query);
// The installed query's answer; false while none is installed.
bool FindNearestPerchPoint(Entity& entity, vec3& out);

// A component class looked up by its registered name, once found kept (the
// registry never drops a class while the program runs).
class RegisteredComponentType {
public:
    // name: a literal that outlives this lookup.
    explicit constexpr RegisteredComponentType(const char* name) : m_name(name) {}

    // The class, or null while none is registered under the name.
    const RTTIType* Type() const;
    // entity's component of the class or of a class derived from it; null
    // for a null entity or a class not registered.
    Component* Find(const Entity* entity) const;

private:
    const char* m_name;
    mutable const RTTIType* m_type = nullptr;
};

}  // namespace Yx
