// DebugShapes: lines and spheres that scripts and the console place in the
// world as entities of the Debug world (its Debug domain), each with a
// transform and a CoDebugRender, and remove all at once. The list keeps
// counted entity handles (-1 for an entry whose entity is gone). The Debug
// world's handle table is its own, so making and clearing shapes changes
// no Game-world handle, entity or checksum.
//
// Ownership: the entities belong to the Debug world; the list holds one
// reference on each handle. Threading: main thread (scripts, console).
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/vec3.h"

namespace Yx {

class Entity;

class DebugShapes {
public:
    static constexpr float kDefaultColour[3] = {1.0f, 1.0f, 1.0f};

    // A line from start to end (LineEnd is end - start); null when the
    // Debug world is missing or its handle table is full.
    static Entity* CreateLine(const vec3& start, const vec3& end, const vec3& colour);
    // A sphere of radius around centre.
    static Entity* CreateSphere(const vec3& centre, float radius, const vec3& colour, float alpha);
    // Destroys every listed entity still alive (at the end of the Debug
    // world's tick), releases the dead handles and empties the list.
    static void ClearAll();
    // "DebugRenderEntity", the name every shape's entity is given.
    static const Name& EntityName();
    // Listed entries, including those whose entity has gone since.
    static uint32_t Count();
};

}  // namespace Yx
