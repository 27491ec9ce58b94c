/*
 * Plays the states of a music set one at a time and decides when one gives way to the next.
 * GotoState only notes the wanted state in m_next; Update makes it current once MaySwitch agrees,
 * and StartCurrentState then starts its music or keeps what is playing. Update also repeats
 * looping states, follows automatic transitions and steps through sequenced sets. The sound is
 * held by handle and looked up on each use, and a null instance is taken to mean that no music
 * sounds.
 */
#include "audio/music_player.h"

#include <cfloat>
#include <cmath>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/seam_registry.h"

namespace Yx {

namespace {

MusicPlayer* g_installed = nullptr;

// Beats per second of a tempo in beats per minute.
constexpr float kMinutesPerSecond = 0.016666668f;
// Measures are counted as four beats for each state, whatever its music.
constexpr int kBeatsPerMeasure = 4;

}  // namespace

MusicPlayer& MusicPlayer::Get() {
    static MusicPlayer s_player;
    return g_installed != nullptr ? *g_installed : s_player;
}

// Answers the player installed before, so a caller can put it back; null returns Get to the
// built-in one. The pointer is not owned and must stay valid while installed.
MusicPlayer* MusicPlayer::Install(MusicPlayer* player) {
    MusicPlayer* previous = g_installed;
    g_installed = player;
    return previous;
}
YX_OPTIONAL_SEAM("MusicPlayer::Install", "audio", g_installed != nullptr);

const MusicSet* MusicPlayer::GetCurrentSet() const { return m_set.IsValid() ? m_set.Get() : nullptr; }

SoundInstance* MusicPlayer::GetMusicInstance() const {
    AudioManager* audio = AudioManager::Get();
    return audio != nullptr ? audio->FindInstance(m_sound) : nullptr;
}

const MusicState* MusicPlayer::GetCurrentStateData() const {
    const MusicSet* set = m_current.IsEmpty() ? nullptr : GetCurrentSet();
    return set != nullptr ? set->musicStates.Find(m_current) : nullptr;
}

// The test for an empty current state matters: an unknown name looks up as empty and would
// otherwise equal it.
bool MusicPlayer::IsCurrentState(const char* state) const {
    return state != nullptr && !m_current.IsEmpty() && m_current == Name::Intern(state, -1, kNAME_Lookup);
}

// A state waiting in m_next counts too, so a request reads as playing before its sound starts.
bool MusicPlayer::IsPlaying() const { return GetMusicInstance() != nullptr || !m_next.IsEmpty(); }

// Ends the sound but keeps the state names, so Update may start a looping current state again once
// m_replayTimer has run out.
void MusicPlayer::StopMusic() {
    if (SoundInstance* music = GetMusicInstance())
        music->Stop();
    m_sound = SoundHandle{};
    m_parameters.Clear();
}

void MusicPlayer::SetCurrent(const MusicSetRef& set, bool ambient) {
    if (set == m_set)
        return;
    m_ambient = ambient;
    StopMusic();
    // The names are cleared and m_set replaced before GotoState, which turns away a state that is
    // already current and searches the new set.
    m_previous = Name();
    m_current = Name();
    m_next = Name();
    m_set = set;
    m_transitionTimer = 0.0f;
    m_replayTimer = 0.0f;
    m_autoTimer = 0.0f;
    GotoState(Name::Intern(kNormalState), false);
}

// Answers the name asked for even when it is refused, so the result does not show success. An
// accepted state replaces one still waiting.
Name MusicPlayer::GotoState(const Name& state, bool immediate) {
    if (state == m_current || !m_set.IsValid())
        return state;
    const MusicSet* set = GetCurrentSet();
    if (set == nullptr || set->musicStates.Find(state) == nullptr)
        return state;
    // Makes the minimum time between states count as passed; the lead-in and the beat still have
    // to be met.
    if (immediate)
        m_sinceTransition = FLT_MAX;
    m_next = state;
    m_transitionTimer = 0.0f;
    return state;
}

bool MusicPlayer::RequestState(const char* state) {
    // Looked up, not interned: a name no set holds is no state of one.
    const Name name = Name::Intern(state, -1, kNAME_Lookup);
    if (name.IsEmpty() || name == m_current || !m_set.IsValid())
        return false;
    GotoState(name, false);
    // GotoState's result cannot tell a refusal, but m_next can.
    return m_next == name;
}

void MusicPlayer::Update(float step) {
    // A bad step counts as 0 instead of returning, so a waiting state is still considered.
    if (!std::isfinite(step) || step < 0.0f)
        step = 0.0f;
    m_sinceTransition += step;
    m_replayTimer -= step;
    const MusicSet* set = GetCurrentSet();

    // Runs only while positive, so a time of 0 means no automatic transition, and it fires once
    // per start.
    if (m_autoTimer > 0.0f) {
        m_autoTimer -= step;
        if (m_autoTimer <= 0.0f) {
            m_autoTimer = 0.0f;
            if (const MusicState* state = GetCurrentStateData()) {
                const Name follow = state->autoTransitionState;
                GotoState(follow, false);
            }
        }
    }

    // The timer covers the cue's length and the pause after it, so a repeat waits for both the
    // sound's end and the pause.
    if (GetMusicInstance() == nullptr && m_replayTimer <= 0.0f) {
        const MusicState* state = GetCurrentStateData();
        if (state != nullptr && state->loops) {
            StartCurrentState();
        } else if (m_next.IsEmpty() && set != nullptr && set->sequenceMusicStates && !set->musicStates.IsEmpty()) {
            // The next state in authoring order, after the last the first.
            const int32_t at = set->musicStates.IndexOf(m_current);
            // With three states, index 2 leads back to 0; a current state not in the set (-1) also
            // starts at 0.
            const uint32_t next = at < 0 ? 0 : (uint32_t(at) + 1) % set->musicStates.Count();
            // Set directly because GotoState refuses the current state, which is what a set with a
            // single state has to repeat.
            m_next = set->musicStates.At(next).key;
        }
    }

    if (m_next.IsEmpty())
        return;
    m_transitionTimer -= step;
    if (!MaySwitch(set))
        return;
    // StartCurrentState compares the previous state's cue with the new one, so both names must be
    // in place before it runs.
    m_previous = m_current;
    m_current = m_next;
    m_next = Name();
    m_sinceTransition = 0.0f;
    m_transitionTimer = 0.0f;
    StartCurrentState();
}

bool MusicPlayer::MaySwitch(const MusicSet* set) {
    const MusicState* state = GetCurrentStateData();
    SoundInstance* music = GetMusicInstance();
    // The outgoing state decides, as its music is what is heard. A tempo of 0 has to be kept out
    // because the beat length divides by it.
    if (state != nullptr && music != nullptr && state->tempo != 0 &&
        (state->transitionRule == kMTR_OnBeat || state->transitionRule == kMTR_OnMeasure)) {
        const float position = music->GetPosition();
        // A position that is not a number counts as no music sound.
        if (std::isfinite(position)) {
            if (position <= state->leadInTime)
                return false;
            if (set != nullptr && set->minTimeBetweenStates >= m_sinceTransition)
                return false;
            // At 120 beats per minute a beat lasts 0.5 s and a measure 2 s. With a lead-in of 1 s,
            // position 5.02 is 0.02 s past a beat.
            const float beat = 1.0f / (float(state->tempo) * kMinutesPerSecond);
            const float period = state->transitionRule == kMTR_OnBeat ? beat : float(kBeatsPerMeasure) * beat;
            // An update must fall within kBeatWindow after the beat; otherwise the switch waits
            // for a later one.
            return std::fmod(position - state->leadInTime, period) < kBeatWindow;
        }
    }
    return m_transitionTimer <= 0.0f;
}

void MusicPlayer::StartCurrentState() {
    const MusicSet* set = GetCurrentSet();
    if (set == nullptr || m_current.IsEmpty())
        return;
    const MusicState* state = set->musicStates.Find(m_current);
    const MusicState* previous = m_previous.IsEmpty() ? nullptr : set->musicStates.Find(m_previous);
    // Two states that share a cue keep the sound running across the switch, and only the
    // parameters change.
    const bool sameMusic = state != nullptr && previous != nullptr && previous->musicCue.name == state->musicCue.name;
    AudioManager* audio = AudioManager::Get();

    SoundInstance* music = GetMusicInstance();
    if (music != nullptr && !sameMusic) {
        StopMusic();
        music = nullptr;
    }
    if (music == nullptr) {
        if (state == nullptr) {
            m_replayTimer = 0.0f;
            m_autoTimer = 0.0f;
            return;
        }
        // Kept as a member because ApplyParameters looks up the event's properties by it.
        m_cue = state->musicCue;
        m_sound = audio != nullptr ? audio->PlaySound3D(vec3(0.0f, 0.0f, 0.0f), m_cue, false, -1) : SoundHandle{};
        m_parameters.Clear();
        if ((music = GetMusicInstance()) != nullptr) {
            // Its data goes once it has ended.
            music->MarkUnloadOnSilence();
            // Equal loop points span nothing and are not set.
            if (state->loopPoints.max - state->loopPoints.min > 0.0f)
                music->SetLoopPoints(state->loopPoints.min, state->loopPoints.max);
        }
        const float interval = audio != nullptr
                                   ? audio->PresentationRandomRange(state->loopInterval.min, state->loopInterval.max)
                                   : state->loopInterval.min;
        // An interval of 5 s and a cue of 60 s allow a repeat after 65 s.
        m_replayTimer = interval + m_cue.GetLength();
        m_autoTimer = state->autoTransitionTime;
    }
    if (music != nullptr)
        ApplyParameters(*music);
}

// Every held parameter drops to 0 unless the new state sets it, and each
// one the music event declares is sent.
void MusicPlayer::ApplyParameters(SoundInstance& music) {
    // Set to 0 rather than removed, so that music which plays on is told to drop them. If the old
    // state set A to 1 and the new one sets only B to 0.5, A is sent as 0 and B as 0.5.
    for (auto& entry : m_parameters)
        entry.value = 0.0f;
    if (const MusicState* state = GetCurrentStateData())
        for (const MusicParameterSetting& setting : state->parameterSettings)
            m_parameters.Set(setting.Get<0>(), setting.Get<1>());
    AudioManager* audio = AudioManager::Get();
    const SoundProperties* properties = audio != nullptr ? audio->FindCue(m_cue) : nullptr;
    if (properties == nullptr)
        return;
    // The event's params map a name to the index SetParameter takes; a name it does not declare is
    // held but not sent.
    for (const auto& entry : m_parameters)
        if (const int32_t* index = properties->params.Find(entry.key))
            music.SetParameter(*index, entry.value);
}

}  // namespace Yx
