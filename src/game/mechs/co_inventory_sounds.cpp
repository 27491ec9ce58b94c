// CoInventory: the fire sounds several weapons of one holder share. Sounds
// are presentation: entries are found by cue name, never by address, and
// nothing here draws a random number or changes an entity.
#include <algorithm>

#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_instance.h"
#include "game/mechs/co_inventory.h"
#include "game/rules/game_rules.h"

namespace Yx {

namespace {

void SetSoundParameter(SoundInstance& sound, int32_t index, float value) {
    if (index != -1)
        sound.SetParameter(index, value);
}

// The largest joined value, but at least 1.
float ModifierOf(const Array<float>& values) {
    // Starting at 1 sets the floor: values 0.5 and 0.8 give 1, values 0.5 and 2 give 2, and an
    // empty list gives 1.
    float largest = 1.0f;
    for (float value : values)
        largest = std::max(largest, value);
    return largest;
}

}  // namespace

int32_t CoInventory::FindWeaponSoundEntry(const Name& cue) const {
    for (uint32_t i = 0; i < m_weaponSounds.Count(); ++i)
        if (m_weaponSounds[i].cue == cue)
            return int32_t(i);
    return -1;
}

// Drops only the bookkeeping and does not stop the sound. StopWeaponSound ends a playing sound
// before it calls this.
void CoInventory::RemoveWeaponSoundAt(uint32_t index) { m_weaponSounds.RemoveAt(index); }

// Null also when an entry exists but its sound no longer resolves.
SoundInstance* CoInventory::FindWeaponSound(const SoundCue& cue) const {
    const int32_t index = FindWeaponSoundEntry(cue.name);
    return index >= 0 ? ResolveSound(m_weaponSounds[uint32_t(index)].sound) : nullptr;
}

// A weapon joins the cue's playing sound if there is one, raising the count and updating the
// shared parameters; otherwise it starts the sound and becomes its first user.
void CoInventory::StartWeaponSound(const SoundCue& cue, const vec3& position, int32_t modifierParameter,
                                   float modifierValue, int32_t countParameter, int32_t playerParameter) {
    const int32_t index = FindWeaponSoundEntry(cue.name);
    if (index >= 0) {
        WeaponSoundEntry& entry = m_weaponSounds[uint32_t(index)];
        if (SoundInstance* sound = ResolveSound(entry.sound)) {
            entry.count += 1.0f;
            entry.values.PushBack(modifierValue);
            SetSoundParameter(*sound, countParameter, entry.count);
            SetSoundParameter(*sound, modifierParameter, ModifierOf(entry.values));
            return;
        }
        // The sound has ended, so its entry goes along with the old count and values, and the new
        // one starts at 1.
        RemoveWeaponSoundAt(uint32_t(index));
    }
    AudioManager* audio = AudioManager::Get();
    const SoundHandle handle = audio != nullptr ? audio->PlaySound3D(position, cue) : SoundHandle();
    SoundInstance* sound = ResolveSound(handle);
    // No entry is kept for a sound that did not start, so a later call tries again.
    if (sound == nullptr)
        return;
    WeaponSoundEntry entry;
    entry.cue = cue.name;
    entry.sound = handle;
    entry.count = 1.0f;
    entry.values.PushBack(modifierValue);
    m_weaponSounds.PushBack(std::move(entry));
    SetSoundParameter(*sound, countParameter, 1.0f);
    SetSoundParameter(*sound, modifierParameter, modifierValue);
    const Entity* local = GetLocalPlayerEntity();
    // 0 when the holder is the local player's entity, 1 for others and when there is no local
    // player.
    SetSoundParameter(*sound, playerParameter, local != nullptr && local == GetEntity() ? 0.0f : 1.0f);
}

// Must be given the modifier value the weapon started with, as it is found by exact comparison.
// With values 1.5 and 2, stopping the 2 leaves a count of 1 and a modifier of 1.5.
void CoInventory::StopWeaponSound(const SoundCue& cue, int32_t keyOffParameter, int32_t modifierParameter,
                                  float modifierValue, int32_t countParameter) {
    const int32_t index = FindWeaponSoundEntry(cue.name);
    if (index < 0)
        return;
    WeaponSoundEntry& entry = m_weaponSounds[uint32_t(index)];
    SoundInstance* sound = ResolveSound(entry.sound);
    if (sound == nullptr) {
        RemoveWeaponSoundAt(uint32_t(index));
        return;
    }
    if (entry.count > 1.0f) {
        entry.count -= 1.0f;
        for (uint32_t i = 0; i < entry.values.Count(); ++i)
            if (entry.values[i] == modifierValue) {
                entry.values.RemoveAt(i);
                break;
            }
        SetSoundParameter(*sound, modifierParameter, ModifierOf(entry.values));
        SetSoundParameter(*sound, countParameter, entry.count);
        return;
    }
    // The last weapon ends the sound: at once without a key-off parameter, otherwise through the
    // key-off, with count and modifier set back to 1 for what still plays.
    if (keyOffParameter == -1) {
        sound->Stop();
    } else {
        sound->KeyOffOrStop(keyOffParameter);
        SetSoundParameter(*sound, countParameter, 1.0f);
        SetSoundParameter(*sound, modifierParameter, 1.0f);
    }
    RemoveWeaponSoundAt(uint32_t(index));
}

// Does nothing when the cue is not playing; it never starts a sound.
void CoInventory::RefreshWeaponSound(const SoundCue& cue, const vec3& position) {
    if (SoundInstance* sound = FindWeaponSound(cue))
        sound->Set3DPosition(position);
}

}  // namespace Yx
