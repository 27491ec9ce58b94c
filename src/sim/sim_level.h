// The level the simulation manager plays, declared here because levels sit
// above the simulation: the world layer installs a factory at start-up.
// Without one no level can be loaded.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class Name;
struct vec3;

class SimLevel {
public:
    virtual ~SimLevel() = default;
    // Loads the level resource of name; true on success. untiled: the
    // level streams no tiles. start (may be null): where the players start,
    // in place of the level's own start (a restored game's position).
    virtual bool Load(const Name& name, bool untiled, const vec3* start) = 0;
    virtual void Unload() = 0;
};

// Makes a level with new (the manager deletes it); null when out of memory.
using SimLevelFactory = SimLevel* (*)();
// Installs factory (null: none) and answers the previous one.
SimLevelFactory SetSimLevelFactory(SimLevelFactory factory);
SimLevelFactory GetSimLevelFactory();

}  // namespace Yx
