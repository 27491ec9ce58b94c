// The undo records of the cutscene commands that reach the game libraries,
// and the helpers built on them. Each record does its change when built and
// reverts it when destroyed (with its command, at the end of the run); it
// holds its entity by handle and does nothing when the entity is gone.
#pragma once
#include "cutscene/cutscene_command.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoActionQueue;
class Component;
class Entity;
class RTTIType;

namespace CutsceneResource {

// Adds a component of type to the entity when it has none; destroys it
// again when this record added it.
class AddComponentToEntity : public CutsceneObject {
public:
    AddComponentToEntity(const RTTIType& type, Entity& entity);
    ~AddComponentToEntity() override;
    // The entity's component of the type (added or found), or null.
    Component* GetComponent() const { return m_component; }
    bool Added() const { return m_added; }

private:
    EntityRef m_entity;
    Component* m_component = nullptr;
    bool m_added = false;
};

}  // namespace CutsceneResource

// The entity's action queue; when it has none, one is added through an
// AddComponentToEntity record of command's, so the run's end removes it.
CoActionQueue* EnsureActionQueue(CutsceneCommand& command, Entity& entity);

}  // namespace Yx
