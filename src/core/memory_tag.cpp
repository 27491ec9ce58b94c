/*
 * Maps a tag number to its display name and back through one table in which a name's position is
 * its tag number, so the order must match the MemTag values.
 */
#include "core/memory_tag.h"

#include <cstring>

namespace Yx {
namespace {

// clang-format off
constexpr const char* kNames[kMemTagCount] = {
    "Untagged",     "Lua",           "Spare 2",         "Title Misc",
    "App",          "Graphics",      "Mesh",            "Texture",
    "Render Target", "Dynamic Mesh", "Shader",          "SceneGraph",
    "Particle",     "Spline",        "Terrain",         "Terrain VB",
    "AmbMesh",      "Effect",        "Sound",           "Voice",
    "Localization", "Spare 21",      "Anim Runtime",    "Anim Data",
    "Physics Runtime", "Physics Data", "Static Collision", "Havok",
    "Sim Data",     "Spare 29",      "Spare 30",        "Spare 31",
    "Spare 32",     "Spare 33",      "Rsrc System",     "Rsrc Paths",
    "Rsrc Clump",   "Game Rsrc",     "Prototype",       "Spare 39",
    "Entity",       "Object",        "Level",           "Attribute",
    "Thread",       "Name",          "String",          "Spare 47",
    "Spare 48",     "Network",       "Sync Trace",      "Spare 51",
    "Flash",        "Video",         "Stats",           "Gameplay",
    "Navigation",   "Cutscene",      "Debug UI",        "File",
    "Debug",        "Container",     "Spare 62",        "Fixed Pool",
};
// clang-format on

}  // namespace

// The argument is unsigned, so a -1 passed on from FindMemTag arrives as a huge number and gives
// "?".
const char* MemTagName(uint32_t tag) { return tag < kMemTagCount ? kNames[tag] : "?"; }

int FindMemTag(const char* name) {
    if (!name)
        return -1;
    // The match is exact, including case and spaces: "Title Misc" gives 3, "title misc" gives -1.
    // A table entry left out would be null and break strcmp here.
    for (uint32_t i = 0; i < kMemTagCount; ++i)
        if (std::strcmp(kNames[i], name) == 0)
            return static_cast<int>(i);
    return -1;
}

}  // namespace Yx
