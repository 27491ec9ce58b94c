// The locomotion's services that the rules answer, filled at static
// initialisation: the local player's entity (the footstep sound's "player"
// parameter) and the idle dialogue, which the entity's voice is asked to
// play.
#include "animation/locomotion/locomotion_seams.h"
#include "dialogue/co_voice.h"
#include "game/rules/game_rules.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

void PlayIdleDialogue(Entity& entity, const Name& trigger) {
    if (auto* voice = static_cast<CoVoiceBase*>(Entity::GetComponent(&entity, CoVoiceBase::StaticType())))
        voice->PlayDialogSetByName(trigger);
}

[[maybe_unused]] const bool g_rulesLocomotionSeamsInstalled = [] {
    LocomotionSeams seams = GetLocomotionSeams();
    seams.localPlayerEntity = []() -> Entity* { return GetLocalPlayerEntity(); };
    seams.playIdleDialogue = &PlayIdleDialogue;
    SetLocomotionSeams(seams);
    return true;
}();

}  // namespace

}  // namespace Yx
