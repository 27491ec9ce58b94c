// CoDummyPhysics: the component of an entity whose kit objects are made,
// added and removed by other code (a terrain tile's heightfield body, the
// level's static bodies). It only ties one or two kit objects to the entity
// (their user-data word points here, so that queries find the entity) and
// keeps them at the broad-phase border (property 7007).
//
// It derives from Component alone: a family of its own, filling neither
// the entity's transform nor its physics slot.
//
// Ownership: the creator keeps the objects; the component holds no
// reference to them and neither adds, moves nor removes them. Main thread.
#pragma once
#include "object/entity/component.h"

namespace Yx {

class PkWorldObject;

class CoDummyPhysics : public Component {
    YX_RTTI_DECLARE(CoDummyPhysics)
public:
    // What the type's factory builds: no objects.
    CoDummyPhysics() = default;
    // Points the user data of body (and of second, when not null) at this
    // component and gives each property 7007 = 1.
    CoDummyPhysics(PkWorldObject* body, PkWorldObject* second);
    ~CoDummyPhysics() override = default;

    void OnAdded() override {}
    void OnRemoved() override {}

    PkWorldObject* GetBody() const { return m_body; }
    PkWorldObject* GetSecondObject() const { return m_second; }

private:
    void Tie(PkWorldObject* object);

    PkWorldObject* m_body = nullptr;
    PkWorldObject* m_second = nullptr;
};

}  // namespace Yx
