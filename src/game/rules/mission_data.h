// MissionData: what a mission puts into the world (the resource type
// "MissionData", tag "MisDt"): its domain's name, the objects made with it,
// the object sets and phases scripts load, its offsets, its type and, for a
// fixed mission, the entity the world is streamed around. A mission finds
// its data by its name (MissionData::Find) when it is made or restored.
//
// ObjectiveData is one entry of a mission's objective list, which scripts
// keep for their own use.
//
// Ownership: MissionData objects belong to the resource system
// (RsObjectManager). Threading: main thread; Find takes the resource-table
// lock.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/string.h"
#include "core/vec3.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

struct ObjectData;

// A fixed mission streams the world around a fixed focus while it runs; a
// parent runs at most one fixed mission at a time.
enum MissionType : int32_t { kMT_Roving = 0, kMT_Fixed = 1 };

// Enters the kMT_ names in the enum registry (text data and scripts).
void RegisterMissionTypeNames();

// Longest resource path a mission name may make ("Data/Script/Missions/
// <name>.lua"), terminator included.
inline constexpr uint32_t kMissionPathBytes = 260;

// A mission name that names only resources of the game's data: letters,
// digits, '_', '-', '.', ' ', and '/' between non-empty parts; no "..", no
// '/' first or last; its script path shorter than kMissionPathBytes. Mission
// names come from scripts and saved games and become script, clump and
// resource names. False for the empty name.
bool IsPlainMissionName(const char* name);

class MissionData : public RTTIObject {
    YX_RTTI_DECLARE(MissionData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The data of the mission name: "Missions/Campaign/<name>", then, for a
    // name with a '/', "Missions/Campaign/<after its first '/'>", then
    // "Missions/<name>"; the first that resolves (as mission data, under the
    // resource-table lock). The null reference for none or for a name that
    // is not plain (logged).
    static RsRef<MissionData> Find(const Name& name);

    // The name of the mission's domain.
    Name missionName;
    // A fixed mission's streaming focus: the entity's name.
    Name missionFocusName;
    RsRef<ObjectData> missionObjects;
    MissionType missionType = kMT_Roving;
    // Per object set: its offset, its objects.
    HashTable<Name, vec3> objectOffsets{kMEMTAG_Gameplay};
    HashTable<Name, RsRef<ObjectData>> objectSets{kMEMTAG_Gameplay};
    // Per phase (state) name: the sets that make it up.
    HashTable<Name, Array<Name>> phaseAliases{kMEMTAG_Gameplay};
    // Copied into the mission's Optional flag; no attribute sets it.
    bool optional = false;
};

using MissionDataRef = RsRef<MissionData>;

struct ObjectiveData : Object {
    YX_RECORD_DECLARE(ObjectiveData)
public:
    static const AttributeList& GetAttributeList();

    String text;
    bool completed = false;
};

}  // namespace Yx
