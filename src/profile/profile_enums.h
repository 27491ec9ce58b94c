// The profile's enumeration routine: the enumerations registered beside the
// options record (factions, teams, team collision modes, achievements, rich
// presence, the achievements' tracking types and the regiment's
// statistics), each by the subsystem that owns it. The game's registration
// table calls it at its place; repeating it changes nothing.
#pragma once

namespace Yx {

void RegisterProfileEnums();

}  // namespace Yx
