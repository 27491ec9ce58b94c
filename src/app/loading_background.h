// The loading screen's background picture: chosen from the background-set
// resource by the player's progress. In a session the choice is seeded by
// the session's shared start value, so every peer shows the same picture;
// it has its own generator and never touches the lock-step random state.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"

namespace Yx {

// Set 0: before the tutorial; set n: before the next campaign mission of
// level n; set 5: once the campaign is finished.
struct LoadingBackgroundSets : Object {
    YX_RECORD_DECLARE(LoadingBackgroundSets)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    Array<Array<TextureRef>> backgroundSets;
};

inline constexpr uint32_t kCampaignFinishedBackgroundSet = 5;
inline constexpr const char* kDefaultLoadingBackground = "UI/Textures/LoadingTextures/LoadScreen";
inline constexpr const char* kLoadingBackgroundSetsName = "Gameplay/LoadingScreenBackgrounds";

// What the choice reads from other subsystems; the resource, session and
// graphics layers fill these in.
struct LoadingBackgroundSources {
    // The background-set record, or null when missing or not loadable.
    const LoadingBackgroundSets* (*backgroundSets)() = nullptr;
    // True with the current session's shared random start value (default:
    // its set-up's seed); false outside a session.
    bool (*sessionStartValue)(uint32_t* value) = nullptr;
    // The texture of a name, not loaded (default: resolved by name).
    TextureRef (*resolveTexture)(const char* name) = nullptr;
};
LoadingBackgroundSources SetLoadingBackgroundSources(const LoadingBackgroundSources& sources);

TextureRef ChooseLoadingBackground(bool playedTutorial, bool campaignFinished, uint32_t nextLevelId);

}  // namespace Yx
