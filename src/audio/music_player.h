// MusicPlayer: the game's adaptive music. One MusicSet resource is current
// (audio/data/music_data.h); states are requested by name ("Normal" when a
// set becomes current, then the moods the rules, cutscenes and scripts ask
// for), and the player switches on the musical boundary the current
// state's rule allows, keeps the state's cue playing, restarts or
// sequences it when it ends and follows automatic transitions. The audio
// manager ticks it (AudioManager::Update, between the ducking and the
// bleep passes).
//
// Presentation: the music follows local audio timing (the play position of
// the music sound, none on a silent peer) and draws only from the audio
// manager's generator. Game-world code and mission scripts may read back
// only what they requested themselves (NextState); every query marked
// "local" below answers this machine's state and must never steer the
// simulation.
//
// One player per process (Get); tests may install another in its place.
// Main thread only.
#pragma once
#include <cstdint>

#include "audio/data/music_data.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/hash_table.h"
#include "core/name.h"

namespace Yx {

class SoundInstance;

class MusicPlayer {
public:
    // The state a set starts in.
    static constexpr const char* kNormalState = "Normal";
    // A switch on a beat or a measure happens within this many seconds of it.
    static constexpr float kBeatWindow = 0.1f;

    MusicPlayer() = default;
    virtual ~MusicPlayer() = default;
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    // The installed player, else the process's own.
    static MusicPlayer& Get();
    // Installs player in the process's place (null: the process's own);
    // answers the previously installed one.
    static MusicPlayer* Install(MusicPlayer* player);

    // Makes set current; the current set again changes nothing. Otherwise
    // the music stops (with its fade), the states and timers clear and
    // "Normal" is requested. The null reference stops the music.
    virtual void SetCurrent(const MusicSetRef& set, bool ambient);
    // Requests a state of the current set: it becomes the next state (its
    // transition timer reset) unless it is the current state or the set
    // lacks it. immediate waives the wait for MinTimeBetweenStates.
    // Answers state.
    virtual Name GotoState(const Name& state, bool immediate);
    // GotoState not immediate; answers whether state became the next state.
    virtual bool RequestState(const char* state);
    bool GotoState(const char* state) { return RequestState(state); }

    // The current set, loaded (blocking) when it is not resident; null
    // without one or when it cannot be loaded.
    const MusicSet* GetCurrentSet() const;
    const MusicSetRef& CurrentSet() const { return m_set; }
    // The state requested and not yet switched to ("" when none): what the
    // caller asked for, the same on every peer that asked alike.
    const char* NextState() const { return m_next.CStr(); }

    // Local: the music sound's instance, or null.
    SoundInstance* GetMusicInstance() const;
    const SoundHandle& MusicSound() const { return m_sound; }
    // Local: the named state is the current one.
    bool IsCurrentState(const char* state) const;
    const Name& CurrentState() const { return m_current; }
    // Local: the current state's record, or null.
    const MusicState* GetCurrentStateData() const;
    // Local: the music sound plays, or a next state is pending.
    bool IsPlaying() const;
    // Local: the flag given with the current set.
    bool IsAmbient() const { return m_ambient; }

    // Starts or continues the current state's music (the update does).
    void StartCurrentState();
    // One pass of step seconds (AudioManager::Update runs it).
    void Update(float step);

    // Diagnostics and tests.
    float TimeSinceTransition() const { return m_sinceTransition; }
    float ReplayTimer() const { return m_replayTimer; }
    float AutoTransitionTimer() const { return m_autoTimer; }
    const HashTable<Name, float>& Parameters() const { return m_parameters; }

private:
    // Whether the pending change may happen in this update.
    bool MaySwitch(const MusicSet* set);
    void StopMusic();
    void ApplyParameters(SoundInstance& music);

    MusicSetRef m_set;
    bool m_ambient = false;
    Name m_previous;
    Name m_current;
    Name m_next;
    SoundCue m_cue;  // a copy of the current state's cue
    SoundHandle m_sound;
    HashTable<Name, float> m_parameters;
    float m_sinceTransition = 0.0f;
    float m_replayTimer = 0.0f;
    float m_autoTimer = 0.0f;
    float m_transitionTimer = 0.0f;
};

}  // namespace Yx
