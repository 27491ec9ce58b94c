/*
 * Runs a shift's story as a sequence of acts and registers the story as a text resource. Advance
 * moves the index on and calls BeginAct, which readies the objective and hands the act's
 * attributes to the spawn manager; Tick then counts the delay down and shows the objective once.
 * Tick spends the delay stored in the act itself, so a story should run on a Clone. Advance must
 * come before Tick, which does nothing while the index is -1.
 */
#include "game/rules/shift_story.h"

#include <cmath>

#include "core/trace.h"
#include "game/rules/vantor_rules.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_text_record.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kShiftStoryDeclaredSize = 24;
// Seconds an act's objective stays on the HUD.
constexpr float kObjectiveSeconds = 5.0f;

}  // namespace

YX_RTTI_DEFINE(ShiftActStory, RTTIObject)
YX_RTTI_DEFINE(ShiftStory, RTTIObject)

const AttributeList& ShiftActStory::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ShiftActStory, RTTIObject>([](AttributeDeclarer<ShiftActStory>& d) {
        // The declared defaults repeat the member initialisers in the header; change both
        // together, or a story read from data and one built in code would start differently.
        d.Member("ID", &ShiftActStory::id)
            .SetDefault(Any::Make(int32_t(-1)))
            .SetDescription("Unique ID for this particular shift act story");
        d.Member("ObjectiveText", &ShiftActStory::objectiveText)
            .SetDescription("Text to display when the act gets underway.");
        d.Member("ObjectiveDelay", &ShiftActStory::objectiveDelay)
            .SetDefault(Any::MakeFloat(5.0f))
            .SetDescription("Delay before objective text is displayed.");
        d.Member("MissionName", &ShiftActStory::missionName)
            .SetDescription("Name of the mission this act applies to.");
        d.Member("SimBubbleLocatorName", &ShiftActStory::simBubbleLocatorName)
            .SetDescription(
                "The name of the locator that defines the position of the sim bubble.  This is procedural if not "
                "defined.");
        d.Member("SpawnManagerAttributes", &ShiftActStory::spawnManagerAttributes)
            .SetDescription("Spawn attributes associated with this act.");
    });
}

const AttributeList& ShiftStory::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ShiftStory, RTTIObject>([](AttributeDeclarer<ShiftStory>& d) {
        // Only the acts are declared as data; the act index is run-time state.
        d.Member("Acts", &ShiftStory::acts).SetDescription("The list of Acts this story will tell.");
    });
}

Rs_Descriptor& ShiftStory::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"ShiftStory",
                                    "SftSt",
                                    "Describes the background story for a game Shift.",
                                    kShiftStoryDeclaredSize,
                                    kRsCategoryGameData,
                                    kRsFlagReaderCreates,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<ShiftStory>(kMEMTAG_GameRsrc)};
    static Rs_Descriptor& registered = RsTextRecord<ShiftStory>::Register(descriptor);
    return registered;
}

// Calling the function at static initialisation registers the resource type even if no other code
// asks for it. Later calls get the same descriptor, as both statics inside are set only once.
[[maybe_unused]] static const Rs_Descriptor& s_shiftStoryDescriptor = ShiftStory::StaticRsDescriptor();

ShiftStory* ShiftStory::Clone() const {
    ShiftStory* copy = new ShiftStory;
    copy->currentAct = currentAct;
    copy->acts = acts;
    return copy;
}

Name ShiftStory::Advance() {
    const int32_t next = currentAct + 1;
    // The index moves only when there is an act to move to. With three acts it goes -1, 0, 1, 2; a
    // further call finds 3 >= 3, answers the empty name and stays at 2, so the last act keeps
    // ticking.
    if (next < 0 || uint32_t(next) >= acts.Count())
        return Name();
    currentAct = next;
    ShiftActStory& act = acts[uint32_t(next)];
    BeginAct(act);
    return act.missionName;
}

void ShiftStory::BeginAct(ShiftActStory& act) {
    act.objectiveShown = false;
    // This check protects Tick: NaN fails both of its comparisons, so the objective would show on
    // the first tick instead of never.
    if (!std::isfinite(act.objectiveDelay)) {
        Trace::Printf(TT_Gameplay, TL_Error, "ShiftStory: act %d has an ObjectiveDelay that is not a number; never shown",
                      act.id);
        act.objectiveDelay = -1.0f;
    }
    if (VantorRules* rules = GetVantorRules())
        rules->GetSpawnManager().SetAttributes(act.spawnManagerAttributes);
}

void ShiftStory::Tick(float dt) {
    if (currentAct < 0 || uint32_t(currentAct) >= acts.Count())
        return;
    ShiftActStory& act = acts[uint32_t(currentAct)];
    // A negative delay at this point was negative from the start, because a delay that runs out
    // below marks the objective as shown in the same tick.
    if (act.objectiveShown || act.objectiveDelay < 0.0f)
        return;
    act.objectiveDelay -= dt;
    // Zero still waits: a delay of 5 with steps of 0.5 reaches 0 on the tenth tick, and the
    // objective shows on the eleventh.
    if (act.objectiveDelay >= 0.0f)
        return;
    if (OxilHud* hud = OxilHud::GetLocal(); hud != nullptr && act.objectiveText.IsValid())
        hud->SetMissionObjective(act.objectiveText.id, kObjectiveSeconds);
    // Set even when there was no HUD or no valid text, so the act's state does not depend on what
    // this machine displays.
    act.objectiveShown = true;
}

}  // namespace Yx
