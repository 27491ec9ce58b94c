/*
 * Holds the directed relations between the teams as constant data, served as a raw array or
 * through a range-checked lookup.
 */
#include "physics/world/team_relation_table.h"

#include "object/entity/entity.h"

namespace Yx {

namespace {

// The array is handed out as a bare pointer, so a different team count on the entity side would
// shift every row after the first.
static_assert(kTeamRelationCount == Entity::kTeamCount, "entities read this table");

// Rows: Neutral, Player0, Player1, Hostile, Flora, Small_Herbivore,
// Small_Predator, Medium_Herbivore, Medium_Predator, Large_Herbivore,
// Large_Predator, Huge_Herbivore, Huge_Predator; columns in the same order.
constexpr uint8_t kTable[kTeamRelationCount][kTeamRelationCount] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  //
    {0, 1, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 2},  //
    {0, 2, 1, 2, 0, 0, 0, 0, 2, 0, 2, 0, 2},  //
    {2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 0, 0},  //
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0},  //
    {0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0},  //
    {0, 0, 0, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0},  //
    {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0},  //
    {0, 2, 2, 2, 0, 2, 2, 2, 1, 0, 0, 0, 0},  //
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},  //
    {0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 1, 0, 0},  //
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0},  //
    {0, 2, 2, 2, 0, 2, 2, 2, 2, 2, 2, 2, 1},  //
};

}  // namespace

// Row r, column c lies at r * 13 + c: Small_Herbivore to Flora is entry 69 and holds 2, while the
// reverse is entry 57 and holds 0.
const uint8_t* TeamRelationTable() { return &kTable[0][0]; }

uint8_t GetTeamRelation(uint32_t rowTeam, uint32_t columnTeam) {
    // The values are unsigned, so a negative team converted to uint32_t is refused as well.
    if (rowTeam >= uint32_t(kTeamRelationCount) || columnTeam >= uint32_t(kTeamRelationCount))
        return kTeamRelation_None;
    return kTable[rowTeam][columnTeam];
}

}  // namespace Yx
