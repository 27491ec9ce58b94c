// The climate manager's audio environments: the stack the environment
// volumes push on every peer alike, and the presentation that reads it (the
// listener, the two background sounds with their parameters, reverb, the
// sound groups kept loaded and the ambient music).
#include <new>

#include "audio/audio_manager.h"
#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "world/climate/climate_manager.h"

namespace Yx {

namespace {

// A released group stays loaded this long, so that an environment taken
// up again soon does not reload it.
constexpr float kSoundGroupUnloadDelay = 5.0f;

// Whether the local player's mech is off the ground under its own power.
bool LocalPlayerHovers(Entity* player) {
    // A null player or one without a character component counts as not hovering, so callers can
    // pass LocalPlayerEntity's result unchecked. UpdateAmbience turns the answer into the "Height"
    // parameter, 1 or 0.
    const CoPhysicsCharacter* character = player != nullptr ? player->GetComponent<CoPhysicsCharacter>() : nullptr;
    return character != nullptr &&
           (character->IsState(CoPhysicsCharacter::kPhysHovering) ||
            character->IsState(CoPhysicsCharacter::kPhysAscending) ||
            character->IsState(CoPhysicsCharacter::kPhysDescending));
}

}  // namespace

// A handle made by another array yields null, so an id from another manager or from the climate
// layers cannot pick an entry here.
AudioEnvironmentEntry* ClimateManager::Resolve(const AudioEnvironmentHandle& handle) const {
    return handle.array == &m_audioIds ? handle.Get() : nullptr;
}

// Each entry acquires its groups once and ReleaseSoundGroups gives them back once, so two entries
// that name the same group keep it loaded until both have gone.
void ClimateManager::AcquireSoundGroups(const AudioEnvironmentRef& ref) {
    AudioManager* audio = AudioManager::Get();
    const AudioEnvironment* environment = Obtain(ref);
    if (audio == nullptr || environment == nullptr)
        return;
    for (const Name& group : environment->soundGroups)
        if (!group.IsEmpty() && audio->IsKnownSoundGroup(group))  // unknown names are skipped
            audio->AcquireSoundGroup(group);
}

void ClimateManager::ReleaseSoundGroups(AudioEnvironmentEntry& entry) {
    AudioManager* audio = AudioManager::Get();
    const AudioEnvironment* environment = Obtain(entry.environment);
    // The user count is tested because AcquireSoundGroups may have passed a group over, for an
    // unknown name or for want of an audio manager, and a group nobody holds must not be released.
    if (audio != nullptr && environment != nullptr)
        for (const Name& group : environment->soundGroups)
            if (!group.IsEmpty() && audio->SoundGroupUsers(group) > 0)
                audio->ReleaseSoundGroup(group, kSoundGroupUnloadDelay);
    // Clearing the reference marks the groups as given back, so that releasing the entry again, as
    // the destructor does after ClearAudioEnvironments, releases nothing twice.
    entry.environment = AudioEnvironmentRef();
}

void ClimateManager::SetAudioEnvironment(const AudioEnvironmentRef& ref) {
    AudioEnvironmentEntry& base = *m_audioEntries[0];
    if (base.environment == ref)
        return;
    // This has to come before the assignment below, since it reads the old environment from the
    // entry and then clears it. A group that both environments use survives the short gap because
    // of the unload delay.
    ReleaseSoundGroups(base);
    base.environment = ref;
    AcquireSoundGroups(ref);
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    // Reverb follows the default entry alone: pushing or removing an environment above it leaves
    // the preset as it is.
    const AudioEnvironment* environment = Obtain(ref);
    if (environment != nullptr && !environment->reverbPreset.IsEmpty())
        audio->SetReverbPreset(environment->reverbPreset);
    else
        audio->SetReverbOff();
}

void ClimateManager::PushAudioEnvironment(const AudioEnvironmentRef& ref, AudioEnvironmentHandle& handle,
                                          float weight) {
    if (!ref.IsValid())
        return;
    if (const AudioEnvironmentEntry* existing = Resolve(handle)) {
        // The same environment under a live handle is left untouched, its weight included. A
        // different one replaces the entry, and the replacement goes to the top of the stack, not
        // to the old position.
        if (existing->environment == ref)
            return;
        RemoveAudioEnvironment(handle);
    }
    AudioEnvironmentEntry* entry = new (std::nothrow) AudioEnvironmentEntry;
    if (entry == nullptr) {
        Trace::Printf(TT_Sim, TL_Error, "ClimateManager: out of memory pushing an audio environment");
        return;
    }
    entry->environment = ref;
    entry->weight = weight;
    AcquireSoundGroups(ref);
    // The id array and the stack both point at the entry, but the stack owns it. Whoever deletes
    // an entry must first free its id, or a handle would still resolve to freed memory.
    entry->handle = m_audioIds.Add(entry);
    m_audioEntries.PushBack(entry);
    handle = entry->handle;
}

void ClimateManager::DeleteAudioEntry(AudioEnvironmentEntry* entry) {
    ReleaseSoundGroups(*entry);
    delete entry;
}

void ClimateManager::RemoveAudioEnvironment(const AudioEnvironmentHandle& handle) {
    AudioEnvironmentEntry* entry = Resolve(handle);
    if (entry == nullptr || entry == m_audioEntries[0])
        return;  // the default entry is never removed
    const AudioEnvironmentHandle own = entry->handle;
    m_audioIds.Free(handle);
    // The entry may be registered under an id other than the one passed in. Its own id is freed as
    // well, but only while it still leads to this entry, so a slot that has been reused stays
    // alone.
    if (own != handle && m_audioIds.Get(own.index, own.generation) == entry)
        m_audioIds.Free(own);
    const int32_t index = m_audioEntries.Find(entry);
    if (index > 0)
        m_audioEntries.RemoveAt(uint32_t(index));
    DeleteAudioEntry(entry);
}

void ClimateManager::ClearAudioEnvironments() {
    AudioManager* audio = AudioManager::Get();
    // Both backgrounds are cut off at once here, whereas ApplyAudioEnvironment lets the old ones
    // finish.
    for (Background& background : m_backgrounds) {
        if (audio != nullptr)
            audio->StopSoundNow(background.sound);
        background.sound = SoundHandle();
    }
    // Entries come off from the top down to entry 0, which stays in the list because the other
    // methods index it without a test.
    while (m_audioEntries.Count() > 1) {
        AudioEnvironmentEntry* entry = m_audioEntries[m_audioEntries.Count() - 1];
        m_audioIds.Free(entry->handle);
        m_audioEntries.RemoveAt(m_audioEntries.Count() - 1);
        DeleteAudioEntry(entry);
    }
    AudioEnvironmentEntry& base = *m_audioEntries[0];
    if (base.environment.IsValid()) {
        ReleaseSoundGroups(base);
        if (audio != nullptr)
            audio->SetReverbOff();
    }
}

void ClimateManager::EnableAmbientMusic(bool enabled) {
    m_ambientMusic = enabled;
    // The switch takes effect at once: ambient music that is playing stops, or the top
    // environment's music starts if nothing else plays.
    UpdateAmbientMusic();
}

void ClimateManager::UpdateAmbience(float) {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    // 1. The listener at the view (fixed axes at the origin without one).
    vec3 position(0.0f, 0.0f, 0.0f), forward(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f), right(1.0f, 0.0f, 0.0f);
    vec3 velocity(0.0f, 0.0f, 0.0f);
    (void)GetLocalViewFrame(position, forward, up, right, velocity);  // writes nothing without a view
    audio->SetListener3D(up, forward, position, velocity, right);

    // 2a. The top entry decides the backgrounds, at its weight.
    float volume = 1.0f;
    if (!m_audioEntries.IsEmpty()) {
        const AudioEnvironmentEntry& top = *m_audioEntries[m_audioEntries.Count() - 1];
        // The second background depends on the weather kind as well as on the environment, so a
        // change of the top climate's kind forces a new choice even when the environment is the
        // same.
        ApplyAudioEnvironment(top.environment, TopKind() != m_ambienceKind);
        volume = top.weight;
    }
    // A fade that overshoots or a corrupt weight never reaches the mixer.
    volume = volume > 0.0f ? (volume < 1.0f ? volume : 1.0f) : 0.0f;

    // 2b. Restart what ended, once its cue resolves.
    for (Background& background : m_backgrounds) {
        // A sound that still plays is left alone. One that has ended is started again from the
        // stored cue, which is how a background that does not loop keeps going.
        if (ResolveSound(background.sound) != nullptr || background.cue.IsEmpty() || !background.cue.IsValid())
            continue;
        background.sound = audio->PlaySound3D(position, background.cue);
        // The indices belong to the cue, so they are looked up at each start. The value -1 means
        // that the cue has no such parameter, and the loop below then skips it.
        background.heightIndex = background.cue.GetParameterIndex("Height");
        background.timeOfDayIndex = background.cue.GetParameterIndex("TimeOfDay");
    }

    // 2c, 2d. Parameters and volume of what plays.
    const float hours = float(m_clock.hours) + (float(m_clock.minutes) * 60.0f + m_clock.seconds) / 3600.0f;
    const float height = LocalPlayerHovers(LocalPlayerEntity()) ? 1.0f : 0.0f;
    for (Background& background : m_backgrounds) {
        SoundInstance* sound = ResolveSound(background.sound);
        if (sound == nullptr)
            continue;
        sound->MarkUnloadOnSilence();
        sound->Set3DPosition(position);
        if (background.timeOfDayIndex != -1)
            sound->SetParameter(background.timeOfDayIndex, hours);
        if (background.heightIndex != -1)
            sound->SetParameter(background.heightIndex, height);
        sound->SetVolume(volume);
    }
}

void ClimateManager::ApplyAudioEnvironment(const AudioEnvironmentRef& ref, bool force) {
    if (ref == m_lastApplied && !force)
        return;
    // Both values are remembered before the environment is obtained, so one that yields nothing is
    // not tried again on every tick.
    m_lastApplied = ref;
    m_ambienceKind = TopKind();
    for (Background& background : m_backgrounds) {
        if (SoundInstance* sound = ResolveSound(background.sound))
            sound->Stop();  // let it finish
        // Dropping the handle lets UpdateAmbience start the new cue while the old sound is still
        // finishing.
        background.sound = SoundHandle();
        background.cue = SoundCue();
    }
    const AudioEnvironment* environment = Obtain(ref);
    if (environment == nullptr)
        return;
    // Slot 0 plays in every weather and slot 1 follows the kind. With kWEATHER_Invalid slot 1
    // keeps its empty cue and stays silent.
    m_backgrounds[0].cue = environment->persistantBackground;
    if (m_ambienceKind != kWEATHER_Invalid)
        m_backgrounds[1].cue = environment->BackgroundFor(m_ambienceKind);
    MusicPlayer& music = MusicPlayer::Get();
    // Only music that is already ambient is replaced, so a set chosen for another purpose plays
    // on.
    if (m_ambientMusic && environment->ambientMusic.IsValid() && music.IsAmbient())
        music.SetCurrent(environment->ambientMusic, true);
}

void ClimateManager::UpdateAmbientMusic() {
    MusicPlayer& music = MusicPlayer::Get();
    if (!m_ambientMusic) {
        // Music that is not ambient was not started from here and is left playing.
        if (music.IsAmbient())
            music.SetCurrent(MusicSetRef(), false);
        return;
    }
    // Ambient music starts only into silence: no ambient set, no music instance and no music state
    // may be present. Later changes of environment are handled by ApplyAudioEnvironment.
    if (music.IsAmbient() || music.GetMusicInstance() != nullptr || !music.CurrentState().IsEmpty() ||
        m_audioEntries.IsEmpty())
        return;
    const AudioEnvironment* environment = Obtain(m_audioEntries[m_audioEntries.Count() - 1]->environment);
    if (environment != nullptr && environment->ambientMusic.IsValid())
        music.SetCurrent(environment->ambientMusic, true);
}

}  // namespace Yx
