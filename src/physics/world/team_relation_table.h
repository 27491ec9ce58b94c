// The one table of team relations: 13 x 13 bytes, 0 none, 1 allied,
// 2 opponents. The row is the first word's team (for entities: the other
// entity's team), the column the second's (the asking entity's own). It is
// not symmetric.
//
// The filter reads it directly; the team component's subsystem hands the
// same array to Entity::SetTeamRelations with its team source.
#pragma once
#include <cstdint>

namespace Yx {

inline constexpr int32_t kTeamRelationCount = 13;
enum TeamRelation : uint8_t { kTeamRelation_None = 0, kTeamRelation_Allied = 1, kTeamRelation_Opponent = 2 };

// Row-major kTeamRelationCount x kTeamRelationCount bytes, constant.
const uint8_t* TeamRelationTable();

// The relation of row team to column team; 0 when either lies outside 0-12.
uint8_t GetTeamRelation(uint32_t rowTeam, uint32_t columnTeam);

}  // namespace Yx
