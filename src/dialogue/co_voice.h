// CoVoice: the entity component through which a character speaks. It says
// one line at a time: a localised line given by its line code (its voice cue
// and gain come from the string-table manager's record) or a plain cue.
// A line of at least the active line's priority cuts the active line off; a
// lower one is refused. The voice starts the line's sound at the speaker
// (none when no listening point is within the cue's range, or when the line
// is for the local player only and the speaker is someone else), shows the
// subtitle on the local player's HUD, times the line in simulation time and
// tells listeners when it ends.
//
// Lock-step: whether a line is taken, whether it is audible and how long it
// lasts come only from data loaded alike on every peer (the cue table, the
// base language's line lengths) and from simulated positions (in a
// multiplayer game every player's Game-world chase camera); the sound, its
// volume, the subtitle and the speaker display are presentation.
//
// The voice also plays dialog sets: it knows sets by name (each with its
// run-time DialogSetState) and plays their lines one after another in its
// state PlaySequence, each line as a pause, a SayLineAction and a pause on
// its state machine. Chatter is a requested set played on and on; a set
// started by name or by a dialog type ("DT_Cheer", mapped by the voice's
// reactions) plays once and gives way to the chatter set again. A start is
// refused while the set's name (or type) is in its interval since any voice
// of the world started it, before the set's own pause has passed, and
// below the priority of what the voice is saying. Every draw comes from the
// voice's simulation generator (GetRNG); times are world seconds.
//
// Ownership: the voice owns its active line; the process-wide active-line
// list points at every voice's. Threading: main thread only.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/hash_table.h"
#include "core/range.h"
#include "core/name.h"
#include "core/vec3.h"
#include "dialogue/chatter/data/chatter_enums.h"
#include "dialogue/dialog_line.h"
#include "dialogue/line_codes/line_code.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/message.h"
#include "object/entity/state.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoVoice;
class DialogSetCompletedListener;
class DialogSetState;
struct DialogSets;
struct DialogReactionSets;
class Entity;
class Hud;

// Told when a line ends.
class VoiceLineCompletedListener {
public:
    virtual ~VoiceLineCompletedListener() = default;
    virtual void OnVoiceLineCompleted(LineCode line, const SoundCue& cue, Entity* speaker) = 0;
};

// The active line of a voice.
class VoiceLine {
public:
    // Seconds of a line in which its sound may still be started.
    static constexpr float kRetryWindow = 0.2f;

    // Advances the line by dt of simulation time (retrying its sound while
    // allowed); true when it is over.
    bool Tick(float dt);
    // Removes the first entry of listener by moving the last into its place.
    void RemoveCompletedListener(VoiceLineCompletedListener& listener);
    void AddCompletedListener(VoiceLineCompletedListener& listener) { listeners.PushBack(&listener); }
    // The sound is playing.
    bool IsSoundLive() const;

    LineCode line;
    SoundCue cue;
    SoundHandle sound;
    int32_t priority = 0;
    float totalTime = 0.0f;      // the length plus 0.1 s
    float remainingTime = 0.0f;  // counts down in simulation time
    float volume = 1.0f;
    Array<VoiceLineCompletedListener*> listeners;
    EntityRef speaker;
    bool localOnly = false;
    bool noRetry = false;
    bool soundStarted = false;
};

// What the voice reads of the game around it. The defaults answer what the
// libraries below know (the session's multiplayer flag, the local profile's
// Subtitles option) and nothing of the rest; the game rules fill the rest
// at start-up (SetVoiceGameServices).
class VoiceGameServices {
public:
    virtual ~VoiceGameServices() = default;
    // A cutscene runs in a game that is not multiplayer.
    virtual bool InCutsceneMode() const { return false; }
    // The Subtitles option of the local profile (off without one).
    virtual bool SubtitlesOn() const;
    // The local player's entity of the current session's rules, or null.
    virtual Entity* LocalPlayerEntity() const { return nullptr; }
    virtual bool IsMultiplayerGame() const;
    // The local player's HUD (Hud::GetLocal), or null.
    virtual Hud* LocalHud() const;
    // The current session's player slots that hold a live entity, in slot
    // order (players), each with its listening point in a multiplayer game
    // (cameras): the position of its Game-world chase camera, simulated
    // alike on every peer (a player without one is left out). False
    // without a session.
    virtual bool ListeningPoints(Array<vec3>& cameras, uint32_t& players) const { return false; }
    // The entity the mission rules keep for a scripted character a dialog
    // line names as its speaker ("Commander"); null for any other name,
    // without a session or without mission rules.
    virtual Entity* ScriptedCharacter(const Name& name) const { return nullptr; }
    // The entity's damageable component reports it dead.
    virtual bool IsDead(const Entity& entity) const { return false; }
    // The member entities of team of the current session's rules, in
    // order, appended to members; false without rules or outside their
    // teams.
    virtual bool TeamMembers(int32_t team, Array<Entity*>& members) const { return false; }
};
// Installs services (null: the defaults above); answers the previous one.
VoiceGameServices* SetVoiceGameServices(VoiceGameServices* services);
VoiceGameServices& GetVoiceGameServices();

// The dialog-set table of a voice: its set states by name, the dialog-type
// mappings and the resources the sets came from (each held by one
// reference while the table lives).
class VoiceDialogSets {
public:
    VoiceDialogSets();
    ~VoiceDialogSets();
    VoiceDialogSets(const VoiceDialogSets&) = delete;
    VoiceDialogSets& operator=(const VoiceDialogSets&) = delete;

    DialogSetState* Find(const Name& name);
    // A new state for set from resource under name; null when a state of
    // that name came from the same resource (a state from another one is
    // replaced).
    DialogSetState* Add(const RsRefBase& resource, const DialogSet& set, const Name& name);
    // Takes the reactions up (the table is rebuilt on its next use); a null
    // reference changes nothing.
    void SetReactions(const RsRef<DialogReactionSets>& reactions);
    void Reserve(uint32_t sets, uint32_t types);
    uint32_t Count() const { return m_sets.Count(); }

    HashTable<Name, Name> types;
    RsRef<DialogReactionSets> reactions;
    bool built = false;

private:
    HashTable<Name, DialogSetState*> m_sets;
    Array<RsRefBase> m_held;
};

// The base of every voice; four operations after Component's.
class CoVoiceBase : public Component {
    YX_RTTI_DECLARE(CoVoiceBase)
public:
    ~CoVoiceBase() override = default;
    // Says a localised line at priority; notAudible (may be null) tells a
    // taken line that makes no sound. Answers whether it was taken.
    virtual bool SayLine(LineCode line, int32_t priority, bool localOnly, bool* notAudible) = 0;
    // Ends the active line (its sound stopped when stopSound) and goes idle.
    virtual void StopSpeaking(bool stopSound) = 0;
    // Plays the set the voice maps the dialog type to ("DT_KillingBlow");
    // false when nothing started (dialog-set playback decides).
    virtual bool PlayDialogType(const Name& type) { return false; }
    // Plays a line of the voice's set of that name; false when nothing
    // started.
    virtual bool PlayDialogSetByName(const Name& set) { return false; }
};

class CoVoice : public CoVoiceBase {
    YX_RTTI_DECLARE(CoVoice)
public:
    static constexpr float kVoiceHeight = 1.5f;  // above the entity's origin
    static constexpr float kMaxLineSeconds = 90.0f;
    static constexpr float kLineTail = 0.1f;  // added to every line's length

    // The dialog-set states.
    class BaseState : public State {
        YX_RTTI_DECLARE(BaseState)
    };
    class Idle : public BaseState {
        YX_RTTI_DECLARE(Idle)
    public:
        void OnEnter() override;
    };
    class PlaySequence : public BaseState {
        YX_RTTI_DECLARE(PlaySequence)
    public:
        void OnEnter() override;
        void OnExit() override;
        void Tick(float dt) override;
        void OnThink(float dt) override;

        Name playingSet;
        bool done = false;
    };

    static const AttributeList& GetAttributeList();

    CoVoice() = default;
    // Tells no listener: a line still active leaves the active-line list.
    ~CoVoice() override;

    // ---- Component
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;

    // ---- Speaking
    bool SayLine(LineCode line, int32_t priority, bool localOnly, bool* notAudible) override;
    // cue, with line as its line code (none for a plain cue).
    virtual bool SayCue(const SoundCue& cue, LineCode line, int32_t priority, float volume, bool localOnly,
                        bool* notAudible);
    void StopSpeaking(bool stopSound) override;
    // The form scripts and cutscenes use: the sound stops too.
    void StopSpeaking() { StopSpeaking(true); }
    // Ends the active line: its sound stopped when stopSound (with its
    // release), the line freed, then its listeners told in order.
    void EndLine(bool stopSound);
    bool HasActiveVoiceLine() const { return m_line != nullptr; }
    VoiceLine* GetActiveLine() const { return m_line; }
    // How many lines this voice has started: what tells a new line from the
    // one before (a new line may take the freed one's address).
    uint32_t LinesStarted() const { return m_linesStarted; }
    // Listens to the active line (nothing without one, or when listed).
    void AddLineListener(VoiceLineCompletedListener& listener);
    // Removes listener from the active line and from the listeners being
    // told.
    void RemoveLineListener(VoiceLineCompletedListener& listener);

    // Starts cue for speaker (a 2-D, head-relative or positional sound)
    // into sound; false when the cue does not resolve or, for a positional
    // cue, no listening point is within its range. A local-only line of
    // another player answers true without a sound.
    static bool StartVoiceSound(Entity* speaker, LineCode line, const SoundCue& cue, bool localOnly,
                                SoundHandle& sound);
    // The speaker's position and (0, 1.5, 0) turned by its orientation.
    static vec3 GetVoicePosition(Entity& speaker);
    // The seconds that time a line: for a line code the base language's
    // recorded length (the same on every peer), else the cue's; 0 for a cue
    // that cannot play.
    static float LineLength(const SoundCue& cue, LineCode line);
    // Every voice's active line, in the order they started.
    static const Array<VoiceLine*>& ActiveLines();

    // ---- Dialog sets
    // The voice's table, built from its reactions when it is not.
    VoiceDialogSets& DialogSetTable();
    DialogSetState* FindDialogSet(const Name& name);
    // The set of that name from resource (waiting for its load); null when
    // the resource or the set is missing, or when the voice already has
    // that set from that resource.
    DialogSetState* AddDialogSet(const Name& name, const RsRef<DialogSets>& resource);
    // Starts state (key: the name of the interval and last-start tables;
    // finish: the current line must end first at equal priority); false
    // when refused.
    virtual bool PlayDialogSet(DialogSetState* state, const Name& key, bool finish);
    // The voice's set of that name (virtual: the cutscene's tests log it).
    virtual bool PlayDialogSet(const Name& name) { return PlayDialogSet(FindDialogSet(name), name, false); }
    bool PlayDialogType(const Name& type) override;
    bool PlayDialogSetByName(const Name& set) override { return PlayDialogSet(set); }
    // The voice's set of that name, else the one of resource.
    bool PlayDialogSetByName(const RsRef<DialogSets>& resource, const Name& set);
    // Chatter: the set to play on and on, started by StartChatter.
    void RequestDialogSet(const Name& set);
    void StartChatter();
    void StopChatter();
    // The set or line being said is of script priority (high) or more.
    bool IsSayingImportantLine();
    // The set a dialog type maps to; empty when none.
    Name GetSetForDialogType(const Name& type);
    // Maps type to set; an empty set removes the mapping; a set the voice
    // lacks leaves it unchanged.
    void SetDialogSetForDialogType(const Name& type, const Name& set);
    // Forces the voice idle; the active line plays on.
    void ShutUp() { ForceState(Idle::StaticType()); }
    // Takes reactions up for the table's next build.
    void SetReactions(const RsRef<DialogReactionSets>& reactions) { m_dialogSets.SetReactions(reactions); }
    // Every voiced member of team plays "DT_Cheer".
    static void TeamCheer(int32_t team);
    // Listens to the set's end (nothing when the voice lacks the set).
    void AddDialogSetListener(const Name& name, DialogSetCompletedListener& listener);
    // Removes the first entry of listener.
    void RemoveDialogSetListener(const Name& name, DialogSetCompletedListener& listener);
    uint32_t DialogSetCount();

    // Non-scripted dialog (dialog types) is paused for every voice.
    static void PauseNonScriptedDialog(bool paused);
    static bool IsNonScriptedDialogPaused();
    // d = lo + (hi - lo) x (r x 2^-32) in double: the same on every peer.
    static double PauseSeconds(float lo, float hi, uint32_t r);

    // ---- Attributes
    RsRef<DialogReactionSets> reactionsResource;
    Array<RsRef<DialogReactionSets>> pickAReactionsResource;
    bool allowDelayedReactionLoad = true;
    Name defaultSet;
    RsRef<DialogSets> defaultSetResource;
    RsRef<AnimResource> genericLipsyncAnim;
    Array<Name> disabledDialogTypes;
    HelpTextSpeakerType speakerType = kHTST_None;
    // Set for the companion, cleared for the commander.
    bool companion = false;

    // ---- Run-time fields of dialog-set playback
    Name requestedSet;
    Name currentSet;
    Name queuedSet;
    bool chatterFinished = true;

private:
    void ForceState(const RTTIType& type);
    void ShowSubtitle(const SoundCue& cue, LineCode line, bool localOnly);
    // Builds the table from the reactions resource.
    void LoadDialogSets();
    float WorldTime() const;
    // One draw; a SleepAction when the pause is above 0.00001 s.
    void AddPause(const Range<float>& range);
    void ResetSequence(const Name& set);
    // Queues the next line of state; false when none.
    bool PlayNextLine(DialogSetState& state);
    void StartLine(const DialogLine& line, DialogSetState& state);
    void SequenceTick(PlaySequence& sequence);
    void SequenceThink(PlaySequence& sequence);

    VoiceLine* m_line = nullptr;
    uint32_t m_linesStarted = 0;
    VoiceDialogSets m_dialogSets;
    // The listeners of a line that ended, while they are told.
    Array<VoiceLineCompletedListener*> m_telling;
};

}  // namespace Yx
