// CoCombatRegion: an area of the ground (triangles in the x/z plane inside
// a bounding box) that is one combat region. Every tick it sets its region
// bit in the mask of each combat reservation of its world whose entity
// stands inside the area and clears it for those outside, so that attackers
// and targets can tell whether they share a region. Each region owns one of
// 32 bits while it lives. A region may carry an achievement, reported once
// when its achievement entity is the local player's.
//
// Lock-step: the bits come from a free list per simulation world that is
// full whenever no region of that world lives (so the start of every game),
// used last in first out; which bit a region gets depends only on the
// current game's regions. The achievement report is presentation: it is
// kept in a local flag and changes no Game-world field.
//
// Main thread, in the world's region pass. The component owns its
// triangles; the achievement entity is a counted handle.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "navigation/path_obstruction.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "profile/data/achievement_ids.h"

namespace Yx {

class CoCombatReservation;

class CoCombatRegion : public Component {
    YX_RTTI_DECLARE(CoCombatRegion)
public:
    static const AttributeList& GetAttributeList();

    // A triangle in the x/z plane.
    struct Triangle {
        float x0, z0, x1, z1, x2, z2;
    };

    // The region bits per world.
    static constexpr uint32_t kRegionBits = 32;

    CoCombatRegion();
    ~CoCombatRegion() override;

    static CoCombatRegion* Of(const Entity* entity);

    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // The area: the triangles and the box around them (world space). What
    // level data (or a test) fills in before the first tick.
    void SetArea(const Array<Triangle>& triangles, const Box3& bounds);
    // The entity whose presence reports the achievement (null: none).
    void SetAchievementEntity(const Entity* entity) { m_achievementEntity.Set(entity); }

    // Whether point lies in the bounds (all three axes, ends included) and
    // in some triangle (edges count as inside).
    bool Contains(const vec3& point) const;

    // The bit this region owns; 0 when none was left.
    uint32_t RegionBit() const { return m_regionBit; }
    // Set once the achievement was reported on this machine.
    bool IsAchievementReported() const { return m_reported; }

    // The local player's entity as the achievement test asks for it (the
    // rules' answer by default); tests install their own. Answers the
    // previous query.
    using LocalPlayerQuery = Entity* (*)();
    static LocalPlayerQuery SetLocalPlayerQuery(LocalPlayerQuery query);

    // Prototype key.
    AchievementIDTypes achievementID = kACHV_DEFAULT;

private:
    // Calls visit for every reservation of the region's world, in list
    // order.
    template <class Visit>
    void ForEachReservation(Visit&& visit) const;

    Array<Triangle> m_triangles;
    Box3 m_bounds{};
    uint32_t m_regionBit = 0;
    uint32_t m_worldIndex = 0;
    PathObstructionHandle m_obstruction;
    EntityRef m_achievementEntity;
    // Presentation only: the report happened on this machine.
    bool m_reported = false;
};

}  // namespace Yx
