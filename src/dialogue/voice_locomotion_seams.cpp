// The idle dialogue of the locomotion, filled at static initialisation: an
// entity idling long enough plays its voice's idle dialog type ("DT_Idle1"
// to "DT_Idle5").
#include "animation/locomotion/locomotion_seams.h"
#include "dialogue/co_voice.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

void PlayIdleDialogue(Entity& entity, const Name& trigger) {
    if (auto* voice = static_cast<CoVoiceBase*>(Entity::GetComponent(&entity, CoVoiceBase::StaticType())))
        voice->PlayDialogType(trigger);
}

[[maybe_unused]] const bool g_voiceLocomotionSeamsInstalled = [] {
    LocomotionSeams seams = GetLocomotionSeams();
    seams.playIdleDialogue = &PlayIdleDialogue;
    SetLocomotionSeams(seams);
    return true;
}();

}  // namespace

}  // namespace Yx
