// Inside the kit: the library shape a world object collides with, built
// from its kit shape. Only the kit's sources include this header.
#pragma once

#include "platform/physkit/pk_native.h"

namespace Yx {

class PkShape;

// Owns the compounds that place a kit shape's leaf shapes (which the kit
// shapes own and share) in the object's frame. Containers become compounds
// of their children; a centre of mass away from the frame's origin shifts
// the whole under one more compound, since the library keeps a body's centre
// at its frame origin.
class PkNativeShapeTree {
public:
    PkNativeShapeTree() = default;
    PkNativeShapeTree(const PkNativeShapeTree&) = delete;
    PkNativeShapeTree& operator=(const PkNativeShapeTree&) = delete;
    ~PkNativeShapeTree() { Clear(); }

    // False (reported) for a kind the contact side cannot take or when
    // memory fails; the tree is then empty.
    bool Build(const PkShape& shape, const vec3& centreOfMass);
    void Clear();
    btCollisionShape* Root() const { return m_root; }

private:
    bool Node(const PkShape& shape, PkNativeShapeRef* out);
    btCompoundShape* NewCompound();

    bool Own(btCollisionShape* shape);

    PkArray<btCollisionShape*> m_owned;  // compounds, and triangles (which have no library shape of their own)
    btCollisionShape* m_root = nullptr;
};

}  // namespace Yx
