// TeamCollisionFilter: decides for any two filter words whether they
// collide (parts of one articulated system, then the layer matrix, then the
// team modes and the team-relation table), and hands out system groups.
//
// One filter serves the process (PhysicsSystem); every kit world created
// afterwards holds a reference to it.
//
// Threading: IsCollisionEnabled and the kit's tests read only constant data
// and run on any thread. GetNewSystemGroup and ResetSystemGroups change the
// counter without a lock: main thread only.
#pragma once
#include <cstdint>

#include "physics/world/collision_filter_info.h"
#include "physics/world/collision_layer_matrix.h"
#include "platform/physkit/pk_collision_filter.h"

namespace Yx {

class EntityWorld;

class TeamCollisionFilter : public PkCollisionFilter {
public:
    static constexpr uint32_t kFirstSystemGroup = 13;
    static constexpr uint32_t kLastSystemGroup = 2047;

    // The matrix of BuildCollisionLayerMatrix.
    TeamCollisionFilter();
    explicit TeamCollisionFilter(const CollisionLayerMatrix& matrix);
    // Public so that a filter may also live on the stack or in a member;
    // the kit's references release it through RemoveReference.
    ~TeamCollisionFilter() override = default;

    static bool IsCollisionEnabled(uint32_t a, uint32_t b, const CollisionLayerMatrix& matrix);
    bool IsCollisionEnabled(uint32_t a, uint32_t b) const { return IsCollisionEnabled(a, b, m_matrix); }
    bool IsCollisionEnabled(CollisionFilterInfo a, CollisionFilterInfo b) const {
        return IsCollisionEnabled(a.word, b.word, m_matrix);
    }

    // A system group for one articulated system of world: 13, 14, ... 2047,
    // then 13 again. Only the Game world draws from the counter (and traces
    // the draw); every other world gets 0, which no kit world sees, so that
    // what one peer alone simulates never shifts the Game world's groups.
    uint32_t GetNewSystemGroup(const EntityWorld* world);
    // The next group becomes 13 again (each level unload).
    void ResetSystemGroups() { m_nextSystemGroup = kFirstSystemGroup; }
    uint32_t NextSystemGroup() const { return m_nextSystemGroup; }

    const CollisionLayerMatrix& Matrix() const { return m_matrix; }

    // The kit's tests: pairs and rays against collidables by their words;
    // collection children always pass.
    bool IsCollidablePairEnabled(const PkCollidable& a, const PkCollidable& b) const override;
    bool IsCollectionPairEnabled(const PkContactBody& a, const PkContactBody& b, const PkShape& containerA,
                                 const PkShape& containerB, PkShapeKey keyA, PkShapeKey keyB) const override;
    bool IsRayCollectionChildEnabled(const PkRayInput& ray, const PkShape& container, PkShapeKey key) const override;
    bool IsRayCollidableEnabled(const PkRayInput& ray, const PkCollidable& collidable) const override;

private:
    CollisionLayerMatrix m_matrix;
    uint32_t m_nextSystemGroup = kFirstSystemGroup;
};

}  // namespace Yx
