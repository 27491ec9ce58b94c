/*
 * Decides from two packed filter words whether their owners collide, and draws the numbers that
 * mark the parts of one system. The kit's pair and ray tests pass their words to one static
 * function, which returns at the first rule that settles the pair. The group counter is separate
 * from these tests and is the only state that changes.
 */
#include "physics/world/team_collision_filter.h"

#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/world/team_relation_table.h"
#include "platform/physkit/pk_world_object.h"

namespace Yx {

TeamCollisionFilter::TeamCollisionFilter() : m_matrix(BuildCollisionLayerMatrix()) {}

TeamCollisionFilter::TeamCollisionFilter(const CollisionLayerMatrix& matrix) : m_matrix(matrix) {}

bool TeamCollisionFilter::IsCollisionEnabled(uint32_t a, uint32_t b, const CollisionLayerMatrix& matrix) {
    const CollisionFilterInfo infoA(a);
    const CollisionFilterInfo infoB(b);
    // Parts of one system: only the excluded sub-parts decide.
    const uint32_t group = infoA.SystemGroup();
    // Group 0 means no system, so two words that both hold 0 go on to the layers.
    if (group != 0 && group == infoB.SystemGroup())
        return infoA.SubPartId() != infoB.SubPartExcluded() && infoB.SubPartId() != infoA.SubPartExcluded();

    if (!matrix.Collides(infoA.Layer(), infoB.Layer()))
        return false;

    const uint32_t modeA = infoA.TeamMode();
    const uint32_t modeB = infoB.TeamMode();
    if ((modeA | modeB) == kTCM_NoTeam)
        return true;
    const uint32_t teamA = infoA.Team();
    const uint32_t teamB = infoB.Team();
    const bool sameTeam = teamA == teamB;
    // Teams 13-15 fit the field but have no row: no relation.
    const uint32_t relation = GetTeamRelation(teamA, teamB);
    // A team-only word needs equal teams and refuses a partner in opponent mode, whatever the
    // table says.
    if (modeA == kTCM_TeamOnly || modeB == kTCM_TeamOnly)
        return modeA != kTCM_Opponent && modeB != kTCM_Opponent && sameTeam;
    if ((modeA | modeB) == (kTCM_Alliance | kTCM_Opponent))
        return false;
    // The combined mode is compared as a number with the table's value, so the mode values have to
    // stay in step with TeamRelation. Word a picks the row, so swapping the words can change the
    // answer.
    return relation == (modeA | modeB);
}

uint32_t TeamCollisionFilter::GetNewSystemGroup(const EntityWorld* world) {
    if (world == nullptr || world->Index() != WORLD_Game)
        return 0;
    const uint32_t group = m_nextSystemGroup;
    // Drawing 2047 makes the next value 2048, which is past the last group, so the counter returns
    // to 13.
    m_nextSystemGroup = group + 1 > kLastSystemGroup ? kFirstSystemGroup : group + 1;
    // The label keeps its conversion as it stands: peers compare the text.
    WriteSyncTraceHexLine(world, "getNewSystemGroup %i", group);
    return group;
}

bool TeamCollisionFilter::IsCollidablePairEnabled(const PkCollidable& a, const PkCollidable& b) const {
    return IsCollisionEnabled(a.FilterInfo(), b.FilterInfo());
}

bool TeamCollisionFilter::IsCollectionPairEnabled(const PkContactBody&, const PkContactBody&, const PkShape&,
                                                  const PkShape&, PkShapeKey, PkShapeKey) const {
    return true;
}

bool TeamCollisionFilter::IsRayCollectionChildEnabled(const PkRayInput&, const PkShape&, PkShapeKey) const {
    return true;
}

bool TeamCollisionFilter::IsRayCollidableEnabled(const PkRayInput& ray, const PkCollidable& collidable) const {
    // The ray's word goes first, so its team selects the table row.
    return IsCollisionEnabled(ray.filterInfo, collidable.FilterInfo());
}

}  // namespace Yx
