// The records the saves carry besides the options: the state of a running
// game (SaveGameData, the payload of the automatic save and of named
// saves), the game rules' checkpoint text (Checkpoint), the profile's
// chapters (CheckpointData, GameCheckpoints: the "chkpnts" payload) and the
// content-pack descriptors (DLCManifest) with the profile's table of them.
//
// Plain data. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/memory_tag.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/string.h"
#include "core/vec3.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class TextInputDataStream;

class SaveGameData : public RTTIObject {
    YX_RTTI_DECLARE(SaveGameData)
public:
    static const AttributeList& GetAttributeList();

    Name gameState;
    vec3 playerPosition{0.0f, 0.0f, 0.0f};
    quat playerOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    vec3 cameraPosition{0.0f, 0.0f, 0.0f};
    quat cameraOrientation{0.0f, 0.0f, 0.0f, 1.0f};
    Array<Name> completedPrimaryMissions{kMEMTAG_Container};
    Array<Name> completedSecondaryMissions{kMEMTAG_Container};
};

// The game rules' serialised checkpoint, kept as their own text.
struct Checkpoint : Object {
    YX_RECORD_DECLARE(Checkpoint)
public:
    static const AttributeList& GetAttributeList();

    String serializedCheckpoint;
};

// One chapter of the profile.
struct CheckpointData : Object {
    YX_RECORD_DECLARE(CheckpointData)
public:
    static const AttributeList& GetAttributeList();

    String fileName;
    String title;
    float timePlayed = 0.0f;  // seconds
};

struct GameCheckpoints : Object {
    YX_RECORD_DECLARE(GameCheckpoints)
public:
    static const AttributeList& GetAttributeList();

    Array<CheckpointData> checkpoints{kMEMTAG_Container};

    // Reads one "GameCheckpoints" record into chapters (which takes the
    // elements read; without the attribute it is left empty). False, the
    // array left as it was, when the text is not such a record; a record of
    // another type is refused.
    static bool ReadChapters(TextInputDataStream& stream, Array<CheckpointData>& chapters);
};

// The descriptor of one content pack.
struct DLCManifest : Object {
    YX_RECORD_DECLARE(DLCManifest)
public:
    static const AttributeList& GetAttributeList();

    String displayNameEN;
    String displayNameFR;
    String displayNameIT;
    String displayNameDE;
    String displayNameES;
    String displayNameJA;
    bool loadPackfile = false;
    // Files the pack adds; the level list reads level-list names from it.
    Array<String> contents;
    Array<String> remapPaths;
    String clumpFileName;
    Array<String> loadSoundProjects;
    Array<String> reloadSoundProjects;
};

using ContentManifestTable = HashTable<String, DLCManifest>;

// The descriptors by pack name: one table for the process, empty until
// something adds packs (nothing does yet). Main thread.
ContentManifestTable& GetContentManifests();

}  // namespace Yx
