// The cutscene commands that play sounds, music and spoken lines, and that
// silence voices or duck sound categories.
//
// Lock-step: what these start is presentation (a machine without sound gets
// null handles). Whether a command is finished, and so when a run ends,
// rests on cutscene data alone: an actor's sound follows its actor as a
// presentation follower of the run, which the end rule never waits for.
// Readiness in a preload only delays this machine's blocking preload. The
// voice commands call the Game world's voice components in timeline order
// on every peer; whether a line is heard is local.
//
// Teardown (the destructor of a playing copy) stops what the command owns
// only when its started flag is set. Main thread, in the Game tick.
#pragma once
#include <cstdint>

#include "audio/data/music_data.h"
#include "audio/sound_handle.h"
#include "core/name.h"
#include "core/vec3.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "cutscene/cutscene.h"
#include "dialogue/dialog_sets.h"
#include "dialogue/line_codes/line_code.h"

namespace Yx {

// A 3-D cue at an actor, following it while both last. Finished at once.
class CcActorPlaySound : public CutsceneCommand, public CutscenePresentationFollower {
    YX_CUTSCENE_COMMAND_CLASS(CcActorPlaySound, true)
    ~CcActorPlaySound() override;
    bool StepPresentation(float dt) override;

    Name actorName;
    Name cueName;
    bool stopAtEnd = false;

    EntityRef actor;
    SoundHandle sound;
};

// A 2-D cue; one whose name holds "Cutscenes/" is loaded paused within 3 s
// of its start and made audible exactly at it.
class CcPlaySound : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcPlaySound, true)
    ~CcPlaySound() override;
    bool Preload(float secondsUntilStart, bool blocking) override;
    bool IsCutsceneCue() const;

    Name cueName;
    bool stopAtEnd = false;
    // Kept with the data; the cue plays without a position.
    vec3 position{0.0f, 0.0f, 0.0f};

    SoundHandle preloadedSound;
    SoundHandle playingSound;
    // The paused start was made once (a stale handle is not replaced).
    bool preloadStarted = false;
};

// Stops the music, then makes MusicSet current in MusicState.
class CcPlayMusic : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcPlayMusic, true)
    ~CcPlayMusic() override;

    Name musicState;
    bool skippable = false;
    bool stopAtEnd = false;
    MusicSetRef musicSet;
};

// The speaker says a line at the cutscene priority; the line is stopped
// at teardown. Its voice data is prefetched within 5 s of the start.
class CcPlayLineCode : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcPlayLineCode, true)
    ~CcPlayLineCode() override;
    bool Preload(float secondsUntilStart, bool blocking) override;

    LineCode lineCode;
    Name actorToSpeak;

    EntityRef speaker;
};

// The speaker plays a line of a dialog set (added from DialogSet when it
// has none of that name); the line outlives the cutscene.
class CcPlayLineFromDialogSet : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcPlayLineFromDialogSet, true)

    Name dialogSetName;
    Name actorToSpeak;
    RsRef<DialogSets> dialogSet;

    EntityRef speaker;
};

// Every voice of the cutscene's world stops its line (also in a skip).
class CcStopAllVoices : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcStopAllVoices, true)
};

// Ducks one known category to Volume for Duration frames, or until
// teardown (Duration not above 0, or not finite).
class CcSetCategoryVolume : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcSetCategoryVolume, true)
    ~CcSetCategoryVolume() override;
    // Seconds of the ducking; -1: no time limit.
    float DuckSeconds() const;

    Name category;
    float volume = 1.0f;
    float duration = -1.0f;

    int32_t duckingId = -1;
};

}  // namespace Yx
