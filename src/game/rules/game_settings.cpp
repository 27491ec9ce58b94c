/*
 * Ties the GameSettings record to the reflection and resource systems: one function maps attribute
 * names to the struct's fields, another builds and registers the descriptor that makes it a
 * loadable text record. Both keep their result in function-local statics, so the work is done on
 * the first call and later calls return the same object. The static reference at the end forces
 * that first descriptor call during static initialisation.
 */
#include "game/rules/game_settings.h"

#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredGameSettingsSize = 40;

}  // namespace

YX_RECORD_DEFINE(GameSettings)

const AttributeList& GameSettings::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<GameSettings, Object>([](AttributeDeclarer<GameSettings>& d) {
        d.Member("StartupScreens", &GameSettings::startupScreens);
        d.Member("BirthEffect", &GameSettings::birthEffect);
        d.Member("MonsterClosetProto", &GameSettings::monsterClosetProto);
        d.Member("LineBank", &GameSettings::lineBank);
        d.Member("TutorialCardSet", &GameSettings::tutorialCardSet);
        // This default repeats the field's initialiser in the header, as do the 30 and 40.0f
        // below; change both places together.
        d.Member("VictoryCutsceneOverride", &GameSettings::victoryCutsceneOverride).SetDefault(Any::Make(int32_t(-1)));
        d.Member("SmokeMarker", &GameSettings::smokeMarker);
        d.Member("MaxTurretsToHighlight", &GameSettings::maxTurretsToHighlight).SetDefault(Any::Make(int32_t(30)));
        d.Member("DistToAlwaysShowHighlightsWithin", &GameSettings::distToAlwaysShowHighlightsWithin)
            .SetDefault(Any::MakeFloat(40.0f));
    });
}

Rs_Descriptor& GameSettings::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"GameSettings",
                                    "GmSet",
                                    "Global game configurables",
                                    kDeclaredGameSettingsSize,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<GameSettings>(kMEMTAG_GameRsrc)};
    // A static as well, so Register runs once however often this function is called.
    static Rs_Descriptor& registered = RsTextRecord<GameSettings, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_gameSettingsDescriptor = GameSettings::StaticRsDescriptor();

}  // namespace Yx
