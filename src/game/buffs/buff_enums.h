// The buffs' enumerations: how a re-applied buff combines with one of the
// same identity (BuffStackType, reflected) and an instance's lifecycle
// (BuffState). BuffSlots, which the visuals and the aggregator index by, is
// in sim/game_enums.h.
#pragma once
#include <cstdint>

namespace Yx {

enum BuffStackType : int32_t { kBST_Stackable = 0, kBST_Unstackable = 1, kBST_Refill = 2 };

// Created: a template or a fresh clone; Pending: bound to a target, not yet
// activated; Active: applied and ticking; Ended: deactivated, may be
// activated again.
enum BuffState : int32_t { kBUFF_Created = 0, kBUFF_Pending = 1, kBUFF_Active = 2, kBUFF_Ended = 3 };

// Registers the BuffStackType names (its place in RegisterGameTypes' order).
void RegisterBuffStackType();

}  // namespace Yx
