// GameSettings ("GmSet"): the mission-wide tunables that belong to no
// mission or wave list. The one instance is the resource
// "Gameplay/GameSettings"; the mission rules resolve it, keep it loaded and
// hand it to the parts of the mission that read it: the pre-mission phase
// (the start-up screens), the spawn manager (the birth effect and the
// monster closet), the chatter manager (the line bank), the victory dialog
// and the emplacement highlighting.
//
// A read that reports an error discards the instance. Main thread only,
// except that the resource thread reads it.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/tuple.h"
#include "dialogue/chatter/data/chatter.h"
#include "world/tutorial_cards.h"
#include "effects/effect.h"
#include "object/prototype/prototype_ref.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// A start-up screen: its texture, shown for a number of seconds.
using StartupScreen = Tuple<TextureRef, float>;

struct GameSettings : Object {
    YX_RECORD_DECLARE(GameSettings)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Shown in order, wrapping around, before a mission.
    Array<StartupScreen> startupScreens;
    // Started where an enemy is born.
    EffectResRef birthEffect;
    // Placed on each spawn position.
    PrototypeRef monsterClosetProto;
    ChatterRef lineBank;
    // The tutorial cards the rules show; none by default.
    RsRef<TutorialCardSet> tutorialCardSet;
    // The victory cutscene to play; -1 picks one at random.
    int32_t victoryCutsceneOverride = -1;
    PrototypeRef smokeMarker;
    int32_t maxTurretsToHighlight = 30;
    // World units.
    float distToAlwaysShowHighlightsWithin = 40.0f;
};

using GameSettingsRef = RsRef<GameSettings>;

inline constexpr const char* kGameSettingsResource = "Gameplay/GameSettings";

}  // namespace Yx
