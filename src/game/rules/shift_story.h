// ShiftStory: the background story of a game shift, told act by act (the
// resource type "ShiftStory", tag "SftSt", text data). Each act names its
// mission, an objective line the local HUD shows a few seconds after the
// act begins, and the spawn-manager attributes that drive the waves while
// it runs.
//
// The resource manager owns the resource instances; the mission rules own
// the one running copy (Clone) they advance and tick, so the resource's own
// delays are never consumed. The act index, the delays and the spawn
// manager's attributes change alike on every peer; only the objective line
// is this machine's (its HUD). Threading: main thread, inside the Game
// world's tick.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "dialogue/line_codes/line_code.h"
#include "game/rules/spawn_wave_data.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// One act, stored by value in its story. "ID" and "SimBubbleLocatorName"
// are kept with the data and not consulted.
class ShiftActStory : public RTTIObject {
    YX_RTTI_DECLARE(ShiftActStory)
public:
    static const AttributeList& GetAttributeList();

    int32_t id = -1;
    LineCode objectiveText;
    // Seconds before the objective shows; below 0: never.
    float objectiveDelay = 5.0f;
    // Run-time: the objective was shown.
    bool objectiveShown = false;
    Name missionName;
    Name simBubbleLocatorName;
    SpawnManagerAttributesRef spawnManagerAttributes;
};

class ShiftStory : public RTTIObject {
    YX_RTTI_DECLARE(ShiftStory)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Counts the current act's objective delay down by dt seconds and shows
    // its objective (5 s on the local HUD) once it drops below 0; nothing
    // before the first act, past the last, or for a negative delay.
    virtual void Tick(float dt);
    // A new story (the caller owns it) with the same act index and copies
    // of the acts.
    virtual ShiftStory* Clone() const;

    // The next act begins and its mission name is answered; past the last
    // act the empty name, and nothing begins.
    Name Advance();
    // The act's objective is unshown, and the current mission rules' spawn
    // manager takes its attributes (a null reference leaves it without):
    // the new clump instance takes its user before the old one goes, so
    // resources both share stay loaded. A delay that is not finite becomes
    // -1 (never shown), with one log line. Nothing without mission rules.
    static void BeginAct(ShiftActStory& act);

    int32_t CurrentAct() const { return currentAct; }
    uint32_t ActCount() const { return acts.Count(); }

    // -1 before the first advance; not read from data.
    int32_t currentAct = -1;
    Array<ShiftActStory> acts;
};

using ShiftStoryRef = RsRef<ShiftStory>;

}  // namespace Yx
