/*
 * Turns the entity's list of group names into user counts in the audio manager, taken in OnAdded
 * and released with a delay in OnRemoved.
 */
#include "audio/components/co_sound_data.h"

#include "audio/audio_manager.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoSoundData, Component)

const AttributeList& CoSoundData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoSoundData, Component>(
        [](AttributeDeclarer<CoSoundData>& d) { d.Member("SoundGroups", &CoSoundData::soundGroups); });
}

void CoSoundData::OnAdded() {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    for (const Name& group : soundGroups) {
        // A name no project declares is skipped: it has no data to keep.
        if (group.IsEmpty() || !audio->IsKnownSoundGroup(group))
            continue;
        audio->AcquireSoundGroup(group);
        // Releases follow this list, not soundGroups, so a later change to soundGroups cannot
        // unbalance the counts. A name listed twice is taken and released twice.
        m_acquired.PushBack(group);
    }
}

void CoSoundData::OnRemoved() {
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr)
        for (const Name& group : m_acquired)
            audio->ReleaseSoundGroup(group, AudioManager::kGroupUnloadDelay);
    m_acquired.Clear();
}

}  // namespace Yx
