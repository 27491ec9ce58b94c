// CoPathObstruction: the entity component that owns a path obstruction and
// switches it on and off. Its outline comes from named point entities (the
// world positions of ObstructionPoints, filled from ObstructionPointNames at
// the first activation, looked up in the owner's own world only: a local
// world's entities may differ between peers) or, with UsePhysics, from the
// bottom face of its physics component's local bounds placed by the body's
// world transform.
//
// Activation queues a record with the obstruction manager; deactivation
// queues its removal. Both take effect at the path request manager's next
// processing. A component with UsePhysics that starts active is activated
// when its physics component joins the entity, not when it is added.
//
// The script function game.SetDynamicPathObstructionActive(entity or name,
// active) switches it; any other argument count, or an entity without the
// component, does nothing.
//
// Ownership: the component keeps references to its point entities; the
// record belongs to the manager. Threading: main thread.
#pragma once
#include "core/array.h"
#include "core/name.h"
#include "navigation/path_obstruction.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoPathObstruction : public Component {
    YX_RTTI_DECLARE(CoPathObstruction)
public:
    static const AttributeList& GetAttributeList();

    CoPathObstruction() = default;
    ~CoPathObstruction() override = default;

    void OnAdded() override;
    void OnRemoved() override;
    // Whether it obstructs, how, and the points that shape it.
    void HashSyncState(SyncStateHash& hash) const override;
    void OnSiblingAdded(Component& sibling) override;

    // Queues the obstruction's creation (when no record of it exists) or
    // its removal; nothing when active is the current state.
    void SetActive(bool active);
    bool IsActive() const { return m_active; }

    const PathObstructionHandle& Obstruction() const { return m_obstruction; }
    bool GetStartActive() const { return m_startActive; }
    void SetStartActive(bool value) { m_startActive = value; }
    bool GetHardObstruction() const { return m_hardObstruction; }
    void SetHardObstruction(bool value) { m_hardObstruction = value; }
    bool GetUsePhysics() const { return m_usePhysics; }
    void SetUsePhysics(bool value) { m_usePhysics = value; }
    Array<Name>& ObstructionPointNames() { return m_obstructionPointNames; }
    Array<EntityRef>& ObstructionPoints() { return m_obstructionPoints; }

private:
    // The outline in world space; false when it has no points.
    bool BuildOutline(Array<vec3>& out);

    PathObstructionHandle m_obstruction;
    bool m_startActive = true;
    bool m_active = false;
    bool m_hardObstruction = true;
    bool m_usePhysics = false;
    Array<Name> m_obstructionPointNames{kMEMTAG_Navigation};
    Array<EntityRef> m_obstructionPoints{kMEMTAG_Navigation};
};

}  // namespace Yx
