/*
 * Describes four lobby record types to the reflection and resource systems, so that their fields
 * can be reached by name and the two top-level ones handled as text resources. Each type builds
 * its attribute list inside a function-local static, on the first request. LobbyRulesAttributes
 * and DLCLobbyAttributes also own a resource descriptor, registered on first use; two file-level
 * references force that use during static initialisation. The other two types have no descriptor,
 * because LobbyRulesAttributes holds them by value in arrays.
 */
#include "game/rules/lobby_rules_attributes.h"

#include <typeinfo>

#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kDeclaredLobbyRulesSize = 296;
constexpr uint32_t kDeclaredLobbyContentSize = 44;
// Shared by both descriptors below, so raising it for one record type raises it for the other as
// well.
constexpr uint32_t kLobbyRecordsVersion = 1;

}  // namespace

// The list is kept by hand: a value added to LobbyClimate needs its own line here to have a
// registered name. The count, kLCL_Num, is registered like the real climates, so a lookup by name
// can yield 6, one past the last valid index of a climates array.
void RegisterLobbyClimateEnum() {
    YX_REGISTER_ENUM(kLCL_Europe);
    YX_REGISTER_ENUM(kLCL_Africa);
    YX_REGISTER_ENUM(kLCL_Pacific);
    YX_REGISTER_ENUM(kLCL_Victory);
    YX_REGISTER_ENUM(kLCL_Swamp);
    YX_REGISTER_ENUM(kLCL_Space);
    YX_REGISTER_ENUM(kLCL_Num);
}

YX_RECORD_DEFINE(LobbyMaterialRemap)
YX_RECORD_DEFINE(RecommendedItems)
YX_RECORD_DEFINE(LobbyRulesAttributes)
YX_RECORD_DEFINE(DLCLobbyAttributes)

const AttributeList& LobbyMaterialRemap::GetAttributeList() {
    // Static, so the list outlives the call and the returned reference stays valid for later
    // callers.
    static AttributeListHolder holder;
    return holder.Get<LobbyMaterialRemap, Object>([](AttributeDeclarer<LobbyMaterialRemap>& d) {
        d.Member("EntityName", &LobbyMaterialRemap::entityName);
        d.Member("OriginalMaterial", &LobbyMaterialRemap::originalMaterial);
        d.Member("NewMaterialMap", &LobbyMaterialRemap::newMaterialMap);
    });
}

const AttributeList& RecommendedItems::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RecommendedItems, Object>([](AttributeDeclarer<RecommendedItems>& d) {
        // This default and the one for MissionID repeat the zero initialisers in the struct;
        // change both places together.
        d.Member("MapID", &RecommendedItems::mapID).SetDefault(Any::Make(int32_t(0)));
        d.Member("MissionID", &RecommendedItems::missionID).SetDefault(Any::Make(int32_t(0)));
        d.Member("ItemSets", &RecommendedItems::itemSets);
        d.Member("Descriptions", &RecommendedItems::descriptions);
    });
}

// Covers every field of the struct, in declaration order. A field added to the struct stays
// unknown to reflection until it gets a line here, and the quoted names are separate from the C++
// names, so renaming a member does not rename its attribute.
const AttributeList& LobbyRulesAttributes::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<LobbyRulesAttributes, Object>([](AttributeDeclarer<LobbyRulesAttributes>& d) {
        using L = LobbyRulesAttributes;
        d.Member("MechLiftNames", &L::mechLiftNames).SetDescription("Names of mech lifts.");
        d.Member("PlayerPathNames", &L::playerPathNames).SetDescription("Names of player paths.");
        d.Member("KlaxonLightNames", &L::klaxonLightNames).SetDescription("Names of klaxon lights.");
        d.Member("CommanderName", &L::commanderName).SetDescription("Name of commander entity.");
        d.Member("MaterialRemaps", &L::materialRemaps);
        d.Member("LobbySoundGroups", &L::lobbySoundGroups);
        // Nested arrays, map first and mission column second: with the layout given in the header,
        // mission 7 of map 2 is row 1, column 4.
        d.Member("MissionDescriptionDialogSet", &L::missionDescriptionDialogSet)
            .SetDescription("The names of the dialog sets used for mission descriptions.");
        d.Member("KlaxonAnimation", &L::klaxonAnimation)
            .SetDescription("Animation to play on lights when in battlestation mode.");
        d.Member("ActiveKlaxonMaterialMap", &L::activeKlaxonMaterialMap)
            .SetDescription("The material mapping for the klaxon lights when active.");
        d.Member("InactiveKlaxonMaterialMap", &L::inactiveKlaxonMaterialMap)
            .SetDescription("The material mapping for the klaxon lights when inactive.");
        d.Member("BattleStationLoopingSound", &L::battleStationLoopingSound)
            .SetDescription("Sound to play when in battlestation mode.");
        d.Member("LiftDefaultAnim", &L::liftDefaultAnim);
        d.Member("LiftUpAnim", &L::liftUpAnim);
        d.Member("LiftDownAnim", &L::liftDownAnim);
        d.Member("MechRiduCutscene", &L::mechRiduCutscene);
        d.Member("EmpRiduCutscene", &L::empRiduCutscene);
        d.Member("PilotRiduCutscene", &L::pilotRiduCutscene);
        d.Member("EmpToMechCutscene", &L::empToMechCutscene);
        d.Member("PilotToMechCutscene", &L::pilotToMechCutscene);
        d.Member("MechToEmpCutscene", &L::mechToEmpCutscene);
        d.Member("MechToPilotCutscene", &L::mechToPilotCutscene);
        // A plain C array of kLCL_Num (6) references, with LobbyClimate passed as its index type:
        // slot 0 is kLCL_Europe and slot 5 is kLCL_Space. Reordering the enum changes which
        // climate each slot means.
        d.FixedArray("Climates", &L::climates, &typeid(LobbyClimate));
        d.Member("MissionSelectCutscene", &L::missionSelectCutscene);
        d.Member("CommsCutscene", &L::commsCutscene);
        d.Member("CustomizationDialogSet", &L::customizationDialogSet);
        d.Member("LootScreenDelays", &L::lootScreenDelays);
        d.Member("RecommendedItemSets", &L::recommendedItemSets);
        d.Member("LootGrants", &L::lootGrants);
        d.Member("LobbyLua", &L::lobbyLua);
    });
}

const AttributeList& DLCLobbyAttributes::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DLCLobbyAttributes, Object>([](AttributeDeclarer<DLCLobbyAttributes>& d) {
        // Same name, length and index enum as the array in LobbyRulesAttributes, so a slot number
        // means the same climate in both.
        d.FixedArray("Climates", &DLCLobbyAttributes::climates, &typeid(LobbyClimate));
        d.Member("SpaceLightingCutscene", &DLCLobbyAttributes::spaceLightingCutscene);
        d.Member("ExtraMaterials", &DLCLobbyAttributes::extraMaterials);
    });
}

// The initialiser is positional, so its values must stay in the order of the Rs_Descriptor fields.
Rs_Descriptor& LobbyRulesAttributes::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"LobbyRulesAttributes",
                                    "LRuls",
                                    "Stores data related to Lobby Rules.",
                                    kDeclaredLobbyRulesSize,
                                    kRsCategoryGameData,
                                    0,
                                    kLobbyRecordsVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<LobbyRulesAttributes>(kMEMTAG_GameRsrc)};
    // Being static, this makes Register run once, however often the function is called; later
    // calls only return the stored reference. The descriptor has to be static too, as the
    // reference handed out must not point at a dead local.
    static Rs_Descriptor& registered = RsTextRecord<LobbyRulesAttributes, RsTextForm::Record>::Register(descriptor);
    return registered;
}

Rs_Descriptor& DLCLobbyAttributes::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"DLCLobbyAttributes",
                                    "DLRul",
                                    "Stores data related to lobby in DLC",
                                    kDeclaredLobbyContentSize,
                                    kRsCategoryGameData,
                                    0,
                                    kLobbyRecordsVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<DLCLobbyAttributes>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<DLCLobbyAttributes, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_lobbyRulesDescriptor = LobbyRulesAttributes::StaticRsDescriptor();
// Nothing reads this reference; its initialiser is there for the registration it triggers. Within
// this file it runs after the one above, so the lobby rules register first unless other code asked
// for a descriptor earlier.
[[maybe_unused]] static const Rs_Descriptor& s_lobbyContentDescriptor = DLCLobbyAttributes::StaticRsDescriptor();

}  // namespace Yx
