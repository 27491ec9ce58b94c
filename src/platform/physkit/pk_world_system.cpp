/*
 * Copies a world's bodies, phantoms, constraints and action count into flat arrays that can be
 * read without walking the world. Create makes a view and fills it; Refill can fill the same view
 * again, emptying it first. Objects are copied before constraints, and constraint atoms share one
 * array whose addresses are handed out in a last pass. If an append fails, the view is left empty
 * rather than half filled.
 */
#include "platform/physkit/pk_world_system.h"

#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"

namespace Yx {

PkWorldSystemView* PkWorldSystemView::Create(const PkWorld& world, float tolerance) {
    auto* view = new PkWorldSystemView();
    if (view && !view->Refill(world, tolerance)) {
        PkRelease(view);
        return nullptr;
    }
    return view;
}

bool PkWorldSystemView::Refill(const PkWorld& world, float tolerance) {
    Empty();
    // The world's objects are in add order, which is handle-id order.
    for (int i = 0; i < world.ObjectCount(); ++i) {
        PkWorldObject* object = world.Object(i);
        const PkCollidable& c = object->Collidable();
        bool ok;
        if (c.BroadPhaseType() == PkBroadPhaseType::Entity) {
            // The velocities start at zero and are replaced below if the object is a rigid body.
            // The box is taken at the identity transform, so it is in the shape's own frame and
            // must be combined with the stored transform to place it.
            PkSystemBody body = {object,
                                 c.HandleId(),
                                 c.Uid(),
                                 c.GetTransform(),
                                 vec3(),
                                 vec3(),
                                 c.Shape()->Type(),
                                 c.Shape()->GetBox(Transform(), tolerance),
                                 object->UserData()};
            if (const PkRigidBody* rigid = object->AsRigidBody()) {
                body.linearVelocity = rigid->LinearVelocity();
                body.angularVelocity = rigid->AngularVelocity();
            }
            ok = m_bodies.Push(body);
        } else {
            // A box phantom is described by its placed box, with no tolerance added, and an
            // identity transform; a shape phantom has its real transform and a default box.
            // Readers must look at the kind before using either.
            const bool isBox = !object->HasQueryShape();
            PkSystemPhantom phantom = {object,
                                       c.HandleId(),
                                       isBox ? PkSystemPhantomKind::Box : PkSystemPhantomKind::Shape,
                                       isBox ? object->BroadPhaseBox(0.0f) : Box3(),
                                       c.Shape()->Type(),
                                       isBox ? Transform() : c.GetTransform(),
                                       {},
                                       object->UserData()};
            if (isBox)
                phantom.shapeType = PkShapeType::Box;
            for (int k = 0; k < 3; ++k)
                phantom.properties[k] = object->GetProperty(kPhantomPropertyKeys[k]);
            ok = m_phantoms.Push(phantom);
        }
        if (!ok) {
            Empty();
            return false;
        }
    }
    // Constraints are in add order, which is id order. Their atoms are
    // copied first (the entry holds its offset) and pointed at once the
    // copy has stopped growing.
    for (int i = 0; i < world.ConstraintCount(); ++i) {
        const PkConstraintInstance& c = *world.Constraint(i);
        const PkConstraintData& data = c.Data();
        // The size before the append; the difference afterwards is what this constraint added.
        const int at = m_atoms.Size();
        PkSystemConstraint entry = {c.HandleId(),
                                    static_cast<uint32_t>(c.Type()),
                                    c.Priority(),
                                    static_cast<uint32_t>(data.DataType()),
                                    c.BodyA()->Collidable().HandleId(),
                                    c.BodyB() ? c.BodyB()->Collidable().HandleId() : 0u,
                                    nullptr,
                                    0};
        if (!c.AppendAtoms(m_atoms) || !m_constraints.Push(entry)) {
            Empty();
            return false;
        }
        // Index i fits because the array was emptied at the start and each pass pushes exactly one
        // entry.
        m_constraints[i].atomBytes = m_atoms.Size() - at;
    }
    // Offsets are rebuilt by summing the sizes in order: entries of 48 and 32 start at 0 and 48.
    // Pointers taken during the copy could dangle when the array grew, and these last only until
    // the view is emptied or refilled.
    int at = 0;
    for (PkSystemConstraint& entry : m_constraints) {
        entry.atoms = m_atoms.Data() + at;
        at += entry.atomBytes;
    }
    m_actionCount = world.ActionCount();
    return true;
}

void PkWorldSystemView::Empty() {
    // Clear keeps each array's storage for the next refill.
    m_bodies.Clear();
    m_phantoms.Clear();
    m_constraints.Clear();
    m_atoms.Clear();
    m_actionCount = 0;
}

}  // namespace Yx
