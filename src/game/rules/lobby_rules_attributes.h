// The lobby's tuning, written by the level designers: LobbyRulesAttributes
// ("LRuls": the ship's entity names, cutscenes, animations, sounds, dialog
// sets, climates, loot-screen delays, recommended items, item grants and the
// lobby script) and DLCLobbyAttributes ("DLRul": the downloadable
// campaign's climates and two references it holds). The lobby rules load
// them; the lobby screens read the cutscene, dialog-set and
// recommended-item fields.
//
// Main thread only, except that the resource thread reads them.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/string.h"
#include "core/tuple.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/dialog_sets.h"
#include "dialogue/line_codes/line_code.h"
#include "game/mechs/data/mech_item.h"
#include "object/reflection/languages.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/device/material.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"
#include "world/climate/climate.h"

namespace Yx {

// The campaign stages the lobby has a climate for (the value names are the
// data's); kLCL_Num counts them.
enum LobbyClimate : int32_t {
    kLCL_Europe = 0,
    kLCL_Africa = 1,
    kLCL_Pacific = 2,
    kLCL_Victory = 3,
    kLCL_Swamp = 4,
    kLCL_Space = 5,
    kLCL_Num = 6,
};
// Enters the kLCL_ names in the enum registry (the game's registration
// table calls it at start-up).
void RegisterLobbyClimateEnum();

using AnimResourceRef = RsRef<AnimResource>;

// Per-language material substitutions on one named lobby entity.
struct LobbyMaterialRemap : Object {
    YX_RECORD_DECLARE(LobbyMaterialRemap)
public:
    static const AttributeList& GetAttributeList();

    Name entityName;
    MaterialRef originalMaterial;
    // Keyed by the Languages value names in text.
    HashTable<Languages, MaterialRef> newMaterialMap;
};

// The recommended item sets of one mission; the lobby screens take the
// first entry whose map and mission match the selected ones.
struct RecommendedItems : Object {
    YX_RECORD_DECLARE(RecommendedItems)
public:
    static const AttributeList& GetAttributeList();

    int32_t mapID = 0;
    int32_t missionID = 0;
    Array<Array<MechItemRef>> itemSets;
    Array<LineCode> descriptions;
};

// An item granted to the player whose platform persona name is the text.
using LootGrant = Tuple<String, MechItemRef>;

struct LobbyRulesAttributes : Object {
    YX_RECORD_DECLARE(LobbyRulesAttributes)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Indexed by player index.
    Array<Name> mechLiftNames;
    Array<Name> playerPathNames;
    Array<Name> klaxonLightNames;
    Name commanderName;
    Array<LobbyMaterialRemap> materialRemaps;
    Array<Name> lobbySoundGroups;
    // A row per map (row 0 is map 1), a column per mission (1, 2, 3, 4, 7).
    Array<Array<Name>> missionDescriptionDialogSet;
    AnimResourceRef klaxonAnimation;
    MaterialWeightTable activeKlaxonMaterialMap;
    MaterialWeightTable inactiveKlaxonMaterialMap;
    SoundCue battleStationLoopingSound;
    AnimResourceRef liftDefaultAnim;
    AnimResourceRef liftUpAnim;
    AnimResourceRef liftDownAnim;
    CutsceneResRef mechRiduCutscene;
    CutsceneResRef empRiduCutscene;
    CutsceneResRef pilotRiduCutscene;
    CutsceneResRef empToMechCutscene;
    CutsceneResRef pilotToMechCutscene;
    CutsceneResRef mechToEmpCutscene;
    CutsceneResRef mechToPilotCutscene;
    ClimateRef climates[kLCL_Num];
    CutsceneResRef missionSelectCutscene;
    CutsceneResRef commsCutscene;
    DialogSetsRef customizationDialogSet;
    // Seconds.
    Array<float> lootScreenDelays;
    Array<RecommendedItems> recommendedItemSets;
    Array<LootGrant> lootGrants;
    // Lua source run when the lobby level begins.
    String lobbyLua;
};

struct DLCLobbyAttributes : Object {
    YX_RECORD_DECLARE(DLCLobbyAttributes)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Replace the lobby rules' climates whenever this resource resolves.
    ClimateRef climates[kLCL_Num];
    CutsceneResRef spaceLightingCutscene;
    Array<MaterialRef> extraMaterials;
};

using LobbyRulesAttributesRef = RsRef<LobbyRulesAttributes>;
using DLCLobbyAttributesRef = RsRef<DLCLobbyAttributes>;

// The content pack's lobby rules, else the game's; the content pack's
// lobby attributes.
inline constexpr const char* kContentLobbyRulesResource = "Gameplay/DLC1/DLC1_LobbyRules";
inline constexpr const char* kLobbyRulesResource = "Gameplay/LobbyRules";
inline constexpr const char* kContentLobbyAttributesResource = "Gameplay/DLC1/DLCLobbyRules";

}  // namespace Yx
