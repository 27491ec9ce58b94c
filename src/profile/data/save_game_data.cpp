/*
 * Gives the save records their attribute lists, which tie the names in the text to the fields, and
 * holds the process's table of content packs. Reading the chapters goes through a temporary
 * record, so the caller's array changes only once the whole record has been accepted. The
 * attribute names are part of the saved form: renaming a field is harmless, renaming its string is
 * not.
 */
#include "profile/data/save_game_data.h"

#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_value.h"
#include "profile/data/record_text.h"

namespace Yx {

// SaveGameData derives from RTTIObject and gets the class definition; the four plain structs below
// derive from Object and use the record one.
YX_RTTI_DEFINE(SaveGameData, RTTIObject)
YX_RECORD_DEFINE(Checkpoint)
YX_RECORD_DEFINE(CheckpointData)
YX_RECORD_DEFINE(GameCheckpoints)
YX_RECORD_DEFINE(DLCManifest)

const AttributeList& SaveGameData::GetAttributeList() {
    // Static, so that the list returned by reference outlives the call.
    static AttributeListHolder holder;
    return holder.Get<SaveGameData, RTTIObject>([](AttributeDeclarer<SaveGameData>& d) {
        d.Member("GameState", &SaveGameData::gameState);
        d.Member("PlayerPosition", &SaveGameData::playerPosition);
        d.Member("PlayerOrientation", &SaveGameData::playerOrientation);
        d.Member("CameraPosition", &SaveGameData::cameraPosition);
        d.Member("CameraOrientation", &SaveGameData::cameraOrientation);
        d.Member("CompletedPrimaryMissions", &SaveGameData::completedPrimaryMissions);
        d.Member("CompletedSecondaryMissions", &SaveGameData::completedSecondaryMissions);
    });
}

const AttributeList& Checkpoint::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Checkpoint, Object>(
        [](AttributeDeclarer<Checkpoint>& d) { d.Member("SerializedCheckpoint", &Checkpoint::serializedCheckpoint); });
}

// GameCheckpoints holds an array of these records, so these names appear inside its "Checkpoints"
// attribute.
const AttributeList& CheckpointData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CheckpointData, Object>([](AttributeDeclarer<CheckpointData>& d) {
        d.Member("FileName", &CheckpointData::fileName);
        d.Member("Title", &CheckpointData::title);
        d.Member("TimePlayed", &CheckpointData::timePlayed);
    });
}

const AttributeList& GameCheckpoints::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<GameCheckpoints, Object>(
        [](AttributeDeclarer<GameCheckpoints>& d) { d.Member("Checkpoints", &GameCheckpoints::checkpoints); });
}

// The record starts with an empty array, so text that lacks the attribute empties chapters instead
// of leaving the old ones.
bool GameCheckpoints::ReadChapters(TextInputDataStream& stream, Array<CheckpointData>& chapters) {
    GameCheckpoints record;
    if (!ReadRecordOfType(stream, &record, GetAttributeList(), "GameCheckpoints"))
        return false;
    // Replaces the earlier chapters; nothing is merged.
    chapters = record.checkpoints;
    return true;
}

const AttributeList& DLCManifest::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DLCManifest, Object>([](AttributeDeclarer<DLCManifest>& d) {
        d.Member("DisplayNameEN", &DLCManifest::displayNameEN);
        d.Member("DisplayNameFR", &DLCManifest::displayNameFR);
        d.Member("DisplayNameIT", &DLCManifest::displayNameIT);
        d.Member("DisplayNameDE", &DLCManifest::displayNameDE);
        d.Member("DisplayNameES", &DLCManifest::displayNameES);
        d.Member("DisplayNameJA", &DLCManifest::displayNameJA);
        d.Member("LoadPackfile", &DLCManifest::loadPackfile);
        d.Member("Contents", &DLCManifest::contents);
        d.Member("RemapPaths", &DLCManifest::remapPaths);
        d.Member("ClumpFileName", &DLCManifest::clumpFileName);
        d.Member("LoadSoundProjects", &DLCManifest::loadSoundProjects);
        d.Member("ReloadSoundProjects", &DLCManifest::reloadSoundProjects);
    });
}

// The table is constructed on the first call, which spares callers any dependence on the order of
// static initialisation. The reference stays the same, so changes made through it are seen by
// later callers.
ContentManifestTable& GetContentManifests() {
    static ContentManifestTable table;
    return table;
}

}  // namespace Yx
