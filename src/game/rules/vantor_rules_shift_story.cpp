// The mission rules' running shift story: set from a resource, advanced by
// the mission script, ticked by the combat phase (vantor_rules_phases.cpp).
// Game-world state, alike on every peer.
#include "game/rules/rules_player_seams.h"
#include "game/rules/shift_story.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/entity.h"

namespace Yx {

void VantorRules::SetShiftStory(const RsRef<ShiftStory>& story) {
    const ShiftStory* resource = story.Get();
    if (resource == nullptr)
        return;
    delete m_shiftStory;
    m_shiftStory = resource->Clone();
    const char* name = story.GetName();
    shiftStoryName = Name::Intern(name != nullptr ? name : "");
}

Name VantorRules::AdvanceShiftStory() {
    if (m_shiftStory == nullptr)
        return Name();
    const Name missionName = m_shiftStory->Advance();
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    for (uint32_t i = 0; i < PlayerCount(); ++i)
        if (Entity* player = GetPlayerEntity(int32_t(i)))
            if (RulesPlayerController* controller = seams.GetPlayerController(*player))
                controller->StoreFreshStartPosition();
    shiftStoryAct = m_shiftStory->CurrentAct();
    return missionName;
}

bool VantorRules::IsLastShiftStoryAct() const {
    return m_shiftStory == nullptr || m_shiftStory->CurrentAct() >= int32_t(m_shiftStory->ActCount()) - 1;
}

}  // namespace Yx
