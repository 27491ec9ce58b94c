// The level the simulation manager plays, declared here because levels sit
// above the simulation: the world layer installs a factory at start-up.
// Without one no level can be loaded.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class Name;

class SimLevel {
public:
    virtual ~SimLevel() = default;
    // True on success. first and second are the loader's own arguments,
    // passed through unchanged.
    virtual bool Load(const Name& name, int32_t first, int32_t second) = 0;
    virtual void Unload() = 0;
};

// Makes a level with new (the manager deletes it); null when out of memory.
using SimLevelFactory = SimLevel* (*)();
// Installs factory (null: none) and answers the previous one.
SimLevelFactory SetSimLevelFactory(SimLevelFactory factory);
SimLevelFactory GetSimLevelFactory();

}  // namespace Yx
