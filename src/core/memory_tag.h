// The 64 memory tags every allocation is counted under.
#pragma once
#include <cstdint>

namespace Yx {

// Numbers marked "assigned" were chosen here for names that had none; the
// "Spare" entries are free for later subsystems.
enum MemTag : uint8_t {
    kMEMTAG_Untagged = 0,
    kMEMTAG_Lua = 1,  // the script state's default allocator
    kMEMTAG_Spare2 = 2,
    kMEMTAG_TitleMisc = 3,
    kMEMTAG_App = 4,       // the application object and its window
    kMEMTAG_Graphics = 5,  // assigned
    kMEMTAG_Mesh = 6,
    kMEMTAG_Texture = 7,
    kMEMTAG_RenderTarget = 8,
    kMEMTAG_DynamicMesh = 9,
    kMEMTAG_Shader = 10,
    kMEMTAG_SceneGraph = 11,
    kMEMTAG_Particle = 12,
    kMEMTAG_Spline = 13,
    kMEMTAG_Terrain = 14,
    kMEMTAG_TerrainVB = 15,
    kMEMTAG_AmbMesh = 16,
    kMEMTAG_Effect = 17,        // assigned
    kMEMTAG_Sound = 18,         // assigned
    kMEMTAG_Voice = 19,         // assigned
    kMEMTAG_Localization = 20,  // assigned
    kMEMTAG_Spare21 = 21,
    kMEMTAG_AnimRuntime = 22,
    kMEMTAG_AnimData = 23,
    kMEMTAG_PhysicsRuntime = 24,
    kMEMTAG_PhysicsData = 25,
    kMEMTAG_StaticCollision = 26,
    kMEMTAG_Havok = 27,
    kMEMTAG_SimData = 28,
    kMEMTAG_Spare29 = 29,
    kMEMTAG_Spare30 = 30,
    kMEMTAG_Spare31 = 31,
    kMEMTAG_Spare32 = 32,
    kMEMTAG_Spare33 = 33,
    kMEMTAG_RsrcSystem = 34,
    kMEMTAG_RsrcPaths = 35,  // assigned
    kMEMTAG_RsrcClump = 36,  // clump tables and named group instances
    kMEMTAG_GameRsrc = 37,
    kMEMTAG_Prototype = 38,  // assigned
    kMEMTAG_Spare39 = 39,
    kMEMTAG_Entity = 40,
    kMEMTAG_Object = 41,
    kMEMTAG_Level = 42,
    kMEMTAG_Attribute = 43,
    kMEMTAG_Thread = 44,
    kMEMTAG_Name = 45,  // assigned
    kMEMTAG_String = 46,
    kMEMTAG_Spare47 = 47,
    kMEMTAG_Spare48 = 48,
    kMEMTAG_Network = 49,
    kMEMTAG_SyncTrace = 50,  // sync-trace strings and the desync upload buffer
    kMEMTAG_Spare51 = 51,
    kMEMTAG_Flash = 52,
    kMEMTAG_Video = 53,
    kMEMTAG_Stats = 54,
    kMEMTAG_Gameplay = 55,
    kMEMTAG_Navigation = 56,
    kMEMTAG_Cutscene = 57,
    kMEMTAG_DebugUI = 58,
    kMEMTAG_File = 59,
    kMEMTAG_Debug = 60,  // assigned
    kMEMTAG_Container = 61,
    kMEMTAG_Spare62 = 62,
    kMEMTAG_FixedPool = 63,
};
using MemoryTag = MemTag;

inline constexpr uint32_t kMemTagCount = 64;

// The display name of a tag ("Title Misc"); "?" outside 0..63.
const char* MemTagName(uint32_t tag);
// The tag with that exact name, or -1.
int FindMemTag(const char* name);

}  // namespace Yx
