// Inside the kit: the library object behind a world object. Only the kit's
// sources include this header.
#pragma once
#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>

#include "platform/physkit/pk_native_shape.h"

namespace Yx {

struct PkObjectNative {
    btCollisionObject* object = nullptr;
    btRigidBody* body = nullptr;  // the same object, for rigid bodies
    PkNativeShapeTree shape;
    // Where the body's centre of mass sits in its frame; the library's
    // transform is the frame moved there.
    vec3 centreOfMass;
    // Reported once for each stretch outside the finite range.
    bool boxReported = false;

    btTransform ToLibrary(const Transform& frame) const {
        btTransform t = ToNative(frame);
        t.setOrigin(t * ToNative(centreOfMass));
        return t;
    }
    Transform ToKit(const btTransform& library) const {
        btTransform t = library;
        t.setOrigin(library.getOrigin() - library.getBasis() * ToNative(centreOfMass));
        return FromNative(t);
    }
};

class PkConstraintInstance;

// The library's constraint for c between its bodies, fixed standing for a
// missing body B; null (reported) when memory fails.
btTypedConstraint* PkNewNativeConstraint(const PkConstraintInstance& c, btRigidBody& fixed);
// Settings that depend on the step's length.
void PkPrepareNativeConstraint(const PkConstraintInstance& c, btTypedConstraint& native, float dt);

inline bool PkIsFinite(const vec3& v) { return IsFinite(v); }
inline bool PkIsFinite(const Transform& t) {
    return PkIsFinite(t.position) && std::isfinite(t.rotation.x) && std::isfinite(t.rotation.y) &&
           std::isfinite(t.rotation.z) && std::isfinite(t.rotation.w);
}

}  // namespace Yx
