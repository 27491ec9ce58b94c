// The world seen as one system, for the desync hash: what every peer must
// hold alike, in handle-id order. A view refilled each tick keeps its storage,
// so a warm one asks the heap for nothing.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/transform.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_referenced.h"
#include "platform/physkit/pk_shape.h"

namespace Yx {

class PkWorld;
class PkWorldObject;

struct PkSystemBody {
    const PkWorldObject* object;
    uint32_t handleId;
    uint32_t uid;
    Transform transform;
    vec3 linearVelocity;  // 0 for objects that are not rigid bodies
    vec3 angularVelocity;
    PkShapeType shapeType;
    Box3 shapeBox;  // the shape under the identity, grown by the view's tolerance
    uintptr_t userData;
};

enum class PkSystemPhantomKind : uint8_t { Box = 0, Shape = 1 };

struct PkSystemPhantom {
    const PkWorldObject* object;
    uint32_t handleId;
    PkSystemPhantomKind kind;
    Box3 box;               // a box phantom's box
    PkShapeType shapeType;  // a shape phantom's shape and transform
    Transform transform;
    uint64_t properties[3];  // 7001, 7003 and 7004 (0 when not set)
    uintptr_t userData;
};

// A constraint as the hash reads it: type, priority, data type, the two
// bodies' handle ids (0 for the world) and its atoms (a 16-bit type, two
// zero bytes, then its settings; PkConstraintAtomType).
struct PkSystemConstraint {
    uint32_t handleId;
    uint32_t type;
    uint8_t priority;
    uint32_t dataType;
    uint32_t bodyA;
    uint32_t bodyB;
    const uint8_t* atoms;
    int atomBytes;
};

class PkWorldSystemView : public PkReferenced {
public:
    static constexpr uint32_t kPhantomPropertyKeys[3] = {7001, 7003, 7004};

    // Null when memory fails.
    static PkWorldSystemView* Create(const PkWorld& world, float tolerance);
    // Reads world again in place of what the view held; false (the view then
    // empty) when memory fails.
    bool Refill(const PkWorld& world, float tolerance);

    int BodyCount() const { return m_bodies.Size(); }
    const PkSystemBody& Body(int i) const { return m_bodies[i]; }
    int PhantomCount() const { return m_phantoms.Size(); }
    const PkSystemPhantom& Phantom(int i) const { return m_phantoms[i]; }
    // Atoms (the data's, then the instance's motor atom) point into the
    // view's own copy, taken when the view was made.
    int ConstraintCount() const { return m_constraints.Size(); }
    const PkSystemConstraint& Constraint(int i) const { return m_constraints[i]; }
    // Actions carry nothing the hash reads: their count only.
    int ActionCount() const { return m_actionCount; }

private:
    PkWorldSystemView() = default;
    void Empty();
    ~PkWorldSystemView() override = default;

    PkArray<PkSystemBody> m_bodies;
    PkArray<PkSystemPhantom> m_phantoms;
    PkArray<PkSystemConstraint> m_constraints;
    PkArray<uint8_t> m_atoms;
    int m_actionCount = 0;
};

}  // namespace Yx
