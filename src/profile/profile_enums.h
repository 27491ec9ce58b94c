// The profile's enumeration routine: the enumerations registered beside the
// options record (factions, teams, team collision modes, achievements, rich
// presence), each by the subsystem that owns it. The game's registration
// table calls it at its place; repeating it changes nothing.
#pragma once

namespace Yx {

void RegisterProfileEnums();

}  // namespace Yx
