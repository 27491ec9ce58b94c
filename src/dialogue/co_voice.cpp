/*
 * Gives an entity a voice that says one line at a time and chooses lines from dialog sets. A
 * request by type or set name passes the checks of PlayDialogSet, which sets currentSet and forces
 * PlaySequence; that state picks lines and hands pauses and SayLineActions to the state machine's
 * root action. SayCue makes the VoiceLine that Tick counts down and EndLine closes, telling its
 * listeners. requestedSet is the lasting chatter, currentSet what plays now, and queuedSet a
 * request waiting for a finishing line. Active lines of different voices share one list, as do the
 * services and the pause flag.
 */
#include "dialogue/co_voice.h"

#include <bit>
#include <utility>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/quat.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "core/trace.h"
#include "dialogue/dialog_set_listener.h"
#include "dialogue/dialog_sets.h"
#include "dialogue/say_line_action.h"
#include "dialogue/voice_settings.h"
#include "dialogue/strings/string_table_manager.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/entity/action.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "profile/data/game_options.h"
#include "ui/flash/local_game_options.h"
#include "ui/hud.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(CoVoiceBase, Component)
YX_RTTI_DEFINE(CoVoice, CoVoiceBase)
YX_RTTI_DEFINE_ABSTRACT(CoVoice::BaseState, State)
YX_RTTI_DEFINE(CoVoice::Idle, CoVoice::BaseState)
YX_RTTI_DEFINE(CoVoice::PlaySequence, CoVoice::BaseState)

namespace {

// Registered beside the voice so that they can be made by name; the voice
// does not react to them.
#define YX_VOICE_MESSAGE(Class)           \
    class Class : public Message {        \
        YX_RTTI_DECLARE(Class)            \
    };                                    \
    YX_RTTI_DEFINE(Class, Message)
YX_VOICE_MESSAGE(AvatarFlyingMsg)
YX_VOICE_MESSAGE(CompletedSoloMsg)
YX_VOICE_MESSAGE(FailedSoloMsg)
YX_VOICE_MESSAGE(AvatarCompletedMeleeComboMsg)
#undef YX_VOICE_MESSAGE

VoiceGameServices* g_services = nullptr;
YX_SEAM("SetVoiceGameServices", "dialogue", g_services != nullptr);

// The list points at lines it does not own: a CoVoice owns its line through m_line. SayCue enters
// the line, and EndLine and the destructor take it out before deleting it, so an entry must never
// outlive its line.
Array<VoiceLine*>& LineList() {
    static Array<VoiceLine*> lines(kMEMTAG_Container);
    return lines;
}

// A line that is not listed is left alone, since Find answers a negative index for it.
void Unlist(VoiceLine* line) {
    Array<VoiceLine*>& lines = LineList();
    const int32_t index = lines.Find(line);
    if (index >= 0)
        lines.RemoveAt(uint32_t(index));
}

SoundInstance* LiveSound(const SoundHandle& handle) { return ResolveSound(handle); }

// Trace lines go to the speaker's world (only the Game world is traced).
const EntityWorld* WorldOf(const Entity* entity) { return entity != nullptr ? entity->GetWorld() : nullptr; }

void TraceLine(const Entity* speaker, const char* text) { WriteSyncTraceLine(WorldOf(speaker), text); }

// The cue table's properties of cue, or null.
const SoundProperties* CueProperties(const SoundCue& cue) {
    // A non-null answer also proves that there is an audio manager. ShowSubtitle and
    // StartVoiceSound rely on this when they ask for the listener's position without a check of
    // their own.
    const AudioManager* audio = AudioManager::Get();
    return audio != nullptr ? audio->FindCue(cue) : nullptr;
}

// A radius of 0 or less cuts nothing off; otherwise the squared distance
// must not pass the squared radius (strictly below it when strict).
bool WithinRadius(const vec3& a, const vec3& b, float radius, bool strict) {
    // Written as a negation so that a NaN radius cuts nothing off either. For a radius of 10 the
    // limit is 100: an offset of (6, 8, 0) has a squared distance of 100, which passes the
    // inclusive test and fails the strict one.
    if (!(radius > 0.0f))
        return true;
    const vec3 d = a - b;
    const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
    const float limit = radius * radius;
    return strict ? distance < limit : distance <= limit;
}

}  // namespace

bool VoiceGameServices::SubtitlesOn() const {
    const GameOptions* options = LocalGameOptions();
    return options != nullptr && options->subtitles;
}

bool VoiceGameServices::IsMultiplayerGame() const { return Yx::IsMultiplayerGame(); }

Hud* VoiceGameServices::LocalHud() const { return Hud::GetLocal(); }

// Returns the services set before, so that a caller can put them back. The pointer is kept without
// ownership and must stay valid while it is set; null brings back the defaults of
// GetVoiceGameServices.
VoiceGameServices* SetVoiceGameServices(VoiceGameServices* services) {
    VoiceGameServices* previous = g_services;
    g_services = services;
    return previous;
}

VoiceGameServices& GetVoiceGameServices() {
    static VoiceGameServices defaults;
    return g_services != nullptr ? *g_services : defaults;
}

// ---- VoiceLine

bool VoiceLine::IsSoundLive() const { return LiveSound(sound) != nullptr; }

void VoiceLine::RemoveCompletedListener(VoiceLineCompletedListener& listener) {
    const int32_t index = listeners.Find(&listener);
    if (index >= 0)
        listeners.RemoveAtSwap(uint32_t(index));
}

// Answers true once the line is over; the owner then calls EndLine. totalTime - remainingTime is
// the time since the line began, so a sound that did not start at first is tried again within
// kRetryWindow, and no longer once it has started or when noRetry is set.
bool VoiceLine::Tick(float dt) {
    if (!soundStarted && !noRetry && !IsSoundLive() && totalTime - remainingTime < kRetryWindow) {
        SoundHandle handle;
        // StartVoiceSound can succeed without a sound, for example for a local-only line of
        // another player, so the handle must resolve before the line counts as started. The volume
        // has to be set here because SayCue had no instance to set it on.
        if (CoVoice::StartVoiceSound(speaker.Get(), line, cue, localOnly, handle)) {
            if (SoundInstance* instance = LiveSound(handle)) {
                sound = handle;
                soundStarted = true;
                instance->SetVolume(volume);
            }
        }
    }
    // With several players time alone decides, so the end of a line does not depend on whether its
    // sound plays on this machine.
    remainingTime -= dt;
    if (GetVoiceGameServices().IsMultiplayerGame())
        return remainingTime <= 0.0f;
    // One player: the line waits for its sound as well.
    return remainingTime <= 0.0f && !IsSoundLive();
}

// ---- CoVoice

const AttributeList& CoVoice::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoVoice, CoVoiceBase>([](AttributeDeclarer<CoVoice>& d) {
        d.Member("ReactionsResource", &CoVoice::reactionsResource).SetDescription("Dialog reaction set");
        d.Member("PickAReactionsResource", &CoVoice::pickAReactionsResource)
            .SetDescription("Pick from one of these reaction sets at random");
        d.Member("AllowDelayedReactionLoad", &CoVoice::allowDelayedReactionLoad)
            .SetDefault(Any::Make(true))
            .SetDescription("If set to false will always load in SayUhs right away, use if you want to pre-cache lines");
        d.Member("DefaultSet", &CoVoice::defaultSet).SetDescription("Default dialog set (for chattering)");
        d.Member("DefaultSetResource", &CoVoice::defaultSetResource);
        d.Accessor<bool>("HasActiveVoiceLine", [](const CoVoice& voice) { return voice.HasActiveVoiceLine(); });
        d.Member("GenericLipsyncAnim", &CoVoice::genericLipsyncAnim).SetDescription("Default lipflap anim.");
        d.Member("DisabledDialogTypes", &CoVoice::disabledDialogTypes)
            .SetDescription("All the DT_ that should be disabled for this CoVoice");
        d.Member("SpeakerType", &CoVoice::speakerType)
            .SetDefault(Any::Make(kHTST_None))
            .SetDescription("Enum type for speaker.");
    });
}

// The line is dropped quietly: its listeners are not told and its sound is not stopped, unlike in
// EndLine. Unlisting it comes first, or the shared list would keep a pointer to a deleted line.
CoVoice::~CoVoice() {
    if (m_line != nullptr) {
        Unlist(m_line);
        delete m_line;
        m_line = nullptr;
    }
}

void CoVoice::HandleMessage(Message& message) {
    if (RTTICast<KilledMessage>(&message) != nullptr)
        StopChatter();
}

// The states must be added before ForceState can find them. A valid reactionsResource wins over
// the random pick, and a default set starts the chatter at once.
void CoVoice::OnAdded() {
    Component::OnAdded();
    StateMachine& machine = GetOrCreateStateMachine();
    machine.AddState(Idle::StaticType());
    machine.AddState(PlaySequence::StaticType());
    if (reactionsResource.IsValid()) {
        m_dialogSets.SetReactions(reactionsResource);
    } else if (!pickAReactionsResource.IsEmpty()) {
        // The list is not empty here, so the remainder is defined: with 3 resources and r = 7 the
        // index is 1.
        const uint32_t r = GetRNG().Next();
        m_dialogSets.SetReactions(pickAReactionsResource[r % pickAReactionsResource.Count()]);
    }
    // When delayed loading is allowed, the first call of DialogSetTable loads the sets instead.
    if (!allowDelayedReactionLoad && !m_dialogSets.built)
        LoadDialogSets();
    // AddDialogSet goes through DialogSetTable, so adding a default set also loads reactions that
    // were still waiting.
    if (!defaultSet.IsEmpty() && defaultSetResource.IsValid() &&
        AddDialogSet(defaultSet, defaultSetResource) != nullptr) {
        // The request must precede StartChatter, which reads requestedSet. The return skips the
        // switch to Idle below, because entering Idle would clear currentSet again.
        RequestDialogSet(defaultSet);
        StartChatter();
        return;
    }
    ForceState(Idle::StaticType());
}

void CoVoice::OnRemoved() {
    // Before the base call, so that the listeners are told while the component has not yet been
    // through its removal.
    EndLine(true);
    Component::OnRemoved();
}

// Does nothing without a state machine or when the state was not added to it.
void CoVoice::ForceState(const RTTIType& type) {
    if (StateMachine* machine = GetStateMachine())
        if (State* state = machine->FindState(type))
            machine->ForceSwitch(state);
}

void CoVoice::Tick(float dt) {
    Component::Tick(dt);
    if (m_line != nullptr) {
        // The sound follows a moving speaker. Head-relative sounds are left alone, as they were
        // started at the origin and not at a place in the world.
        if (SoundInstance* sound = LiveSound(m_line->sound)) {
            const SoundProperties* properties = CueProperties(m_line->cue);
            Entity* entity = GetEntity();
            if (properties != nullptr && !properties->headRelative && entity != nullptr &&
                entity->GetCoTransform() != nullptr)
                sound->Set3DPosition(GetVoicePosition(*entity));
        }
        // The sound is not stopped: in a multiplayer game the time can run out while it still
        // plays, and it may then finish by itself.
        if (m_line->Tick(dt))
            EndLine(false);
    }
    // A chatter request made while a finishing line played takes over once
    // the line is over.
    if (!queuedSet.IsEmpty()) {
        // While the chatter itself plays, or nothing does, the queued set waits for the line to
        // end. If another set plays over the chatter, requestedSet changes at once and that set is
        // not disturbed. Changing currentSet as well is what lets SequenceTick notice that the
        // chatter was replaced.
        if (currentSet.IsEmpty() || currentSet == requestedSet) {
            if (m_line != nullptr)
                return;
            if (currentSet == requestedSet)
                currentSet = queuedSet;
        }
        requestedSet = queuedSet;
        queuedSet = Name();
    }
}

// Checks the line code, ends a line of equal or lower priority, then leaves the playing to SayCue
// and the display to ShowSubtitle. The early returns do not write notAudible, so a caller should
// set it beforehand.
bool CoVoice::SayLine(LineCode line, int32_t priority, bool localOnly, bool* notAudible) {
    if (!line.IsValid())
        return false;
    Entity* self = GetEntity();
    if (GetVoiceGameServices().InCutsceneMode() && priority < kSLP_Cutscene) {
        TraceLine(self, "SayLine: Voice line skipped becaues of cutscene.");
        return false;
    }
    if (m_line != nullptr) {
        // An equal priority is not refused: the newer line cuts the older one. That happens before
        // the record is looked up, so a line code without a record still ends the line being said.
        if (m_line->priority > priority) {
            TraceLine(self, "SayLine: There is an active voiceline and it's higher pri than this line.");
            return false;
        }
        EndLine(true);
    }
    StringTableManager* strings = StringTableManager::Get();
    const LineCodeData* record = strings != nullptr ? strings->GetLineCodeData(line) : nullptr;
    if (record == nullptr)
        return false;
    // Copied: the record may move when the manager grows its records.
    const SoundCue cue = record->GetSoundCue();
    // Starts as true because SayCue leaves it untouched when it refuses the line.
    bool quiet = true;
    const bool taken = SayCue(cue, line, priority, record->Gain(), localOnly, &quiet);
    if (notAudible != nullptr)
        *notAudible = quiet;
    if (taken && !quiet)
        ShowSubtitle(cue, line, localOnly);
    return taken;
}

// Has two kinds of display. A voice with a speaker type shows the line code for that speaker,
// whatever the subtitle option and the distance; without one, the text needs the option switched
// on and a listener who can hear the speaker.
void CoVoice::ShowSubtitle(const SoundCue& cue, LineCode line, bool localOnly) {
    VoiceGameServices& game = GetVoiceGameServices();
    if (!game.SubtitlesOn() && speakerType == kHTST_None)
        return;
    StringTableManager* strings = StringTableManager::Get();
    const LineCodeData* record = strings != nullptr ? strings->GetLineCodeData(line) : nullptr;
    Entity* local = game.LocalPlayerEntity();
    Entity* self = GetEntity();
    Hud* hud = game.LocalHud();
    const SoundProperties* properties = CueProperties(cue);
    if (record == nullptr || !record->HasText() || local == nullptr || (localOnly && local != self) ||
        hud == nullptr || properties == nullptr)
        return;
    // The local voice language's length: the display is this player's.
    const float length = cue.GetLength(line.id);
    if (speakerType != kHTST_None) {
        hud->SetSubtitleLineCode(line, int32_t(speakerType));
        hud->ShowSubtitleLineCode(true, length);
        return;
    }
    // Sounds that are not 3D, are head-relative or are local-only count as heard without a
    // distance test. The test below is strict while that of StartVoiceSound is not: with a cutoff
    // of 10, a speaker exactly 10 away can be played but gets no subtitle.
    bool heard = !properties->is3D || properties->headRelative || localOnly;
    if (!heard && self != nullptr && self->GetCoTransform() != nullptr)
        heard = WithinRadius(AudioManager::Get()->ListenerPosition(), GetVoicePosition(*self),
                             properties->cutoffRadius, true);
    if (heard)
        hud->ShowSubtitleText(line, length);
}

// True means that the line was taken and is now m_line, not that it can be heard: a line out of
// earshot still runs its time and tells its listeners at the end. notAudible reports the
// difference and is not written when the line is refused.
bool CoVoice::SayCue(const SoundCue& cue, LineCode line, int32_t priority, float volume, bool localOnly,
                     bool* notAudible) {
    Entity* self = GetEntity();
    if (GetVoiceGameServices().InCutsceneMode() && line.IsValid() && priority < kSLP_Cutscene) {
        TraceLine(self, "SayCue: Voice line skipped becaues of cutscene.");
        return false;
    }
    // An invalid cue is refused together with a valid line code. Without a line code it passes and
    // makes a silent line that still takes its time.
    if (!cue.IsValid() && line.IsValid()) {
        TraceLine(self, "SayCue: Sound with invalid data skipped.");
        return false;
    }
    if (m_line != nullptr) {
        if (m_line->priority > priority) {
            TraceLine(self, "SayCue: Unmportant voice line skipped.");
            return false;
        }
        EndLine(true);
    }
    SoundHandle handle;
    // ok means that the line is within hearing, while the handle may still resolve to nothing.
    // Only that case, in hearing but without a live sound, leads to making room below.
    const bool ok = StartVoiceSound(self, line, cue, localOnly, handle);
    if (ok) {
        if (SoundInstance* sound = LiveSound(handle)) {
            sound->SetVolume(volume);
        } else if (priority == kSLP_DamageHigh || priority == kSLP_ScriptHigh || priority == kSLP_Cutscene) {
            // Make room: the first lower line still sounding stops at once;
            // this line starts its own sound on its next ticks.
            for (VoiceLine* other : LineList()) {
                // High damage lines push out low damage lines and nothing else; the script and
                // cutscene priorities push out whatever is strictly lower.
                const bool lower = priority == kSLP_DamageHigh ? other->priority == kSLP_DamageLow
                                                               : other->priority < priority;
                SoundInstance* otherSound = LiveSound(other->sound);
                if (lower && otherSound != nullptr) {
                    // Just the sound ends. The other voice's line runs out its time, and as its
                    // soundStarted is already set, its Tick does not start the sound again.
                    otherSound->StopNow();
                    break;
                }
            }
        }
    }
    if (notAudible != nullptr)
        *notAudible = !ok;
    float length = LineLength(cue, line);
    // A length outside [0, 90] s (NaN too) times the line as 0.
    if (!(length >= 0.0f && length <= kMaxLineSeconds)) {
        length = 0.0f;
    } else if (IsSyncTraced(WorldOf(self))) {
        String text("Deterministic sound cue info dump: ");
        AppendSyncTraceName(text, cue.name.CStr());
        text.Append(" ");
        AppendSyncTraceName(text, line.GetName());
        text.Append(cue.IsValid() ? " true" : " false");
        text.Append(cue.plainSample ? " true" : " false");
        WriteSyncTraceLine(WorldOf(self), text.CStr());
    }
    WriteSyncTraceNameLine(WorldOf(self), "SayCue: Saying Line", line.GetName());
    // The game's log names who says which line (the sound itself is local).
    if (line.IsValid() && self != nullptr)
        Trace::Printf(TT_Voice, TL_Info, "%s says %s", self->GetName().CStr(), line.GetName());
    // The bits of the float are written rather than a rounded number, so that the smallest
    // difference in length shows up in the trace.
    WriteSyncTraceHexLine(WorldOf(self), "SayCue: Line code length:", std::bit_cast<uint32_t>(length));

    auto* voiceLine = new VoiceLine;
    voiceLine->line = line;
    voiceLine->cue = cue;
    voiceLine->sound = handle;
    voiceLine->priority = priority;
    // The tail is added to the length, so a line whose length was set to 0 still lasts kLineTail
    // seconds.
    voiceLine->totalTime = length + kLineTail;
    voiceLine->remainingTime = voiceLine->totalTime;
    voiceLine->volume = volume;
    voiceLine->speaker.Set(self);
    voiceLine->localOnly = localOnly;
    // A line found out of hearing at its start stays silent, even if a listener comes closer while
    // it runs.
    voiceLine->noRetry = !ok;
    voiceLine->soundStarted = voiceLine->IsSoundLive();
    m_line = voiceLine;
    ++m_linesStarted;
    LineList().PushBack(voiceLine);
    return true;
}

// A line with a code is timed by the base length in the string table and not by the cue, which
// ShowSubtitle uses for its display. A cue without a line code is asked for its own length, with
// -1 as the line id.
float CoVoice::LineLength(const SoundCue& cue, LineCode line) {
    if (!line.IsValid())
        return cue.GetLength(-1);
    if (!cue.IsValid())
        return 0.0f;
    const StringTableManager* strings = StringTableManager::Get();
    return strings != nullptr ? strings->GetBaseLineLength(line) : 0.0f;
}

// Answers whether the line counts as heard and fills sound only when this machine plays it. A
// local-only line on another player's machine therefore answers true with the handle untouched,
// and its timing goes on as usual.
bool CoVoice::StartVoiceSound(Entity* speaker, LineCode line, const SoundCue& cue, bool localOnly,
                              SoundHandle& sound) {
    if (!cue.IsValid())
        return false;
    VoiceGameServices& game = GetVoiceGameServices();
    const bool allowed = !localOnly || (speaker != nullptr && speaker == game.LocalPlayerEntity());
    AudioManager* audio = AudioManager::Get();
    const SoundProperties* properties = CueProperties(cue);
    // A cue without properties, which includes having no audio manager, is treated like a sound
    // that is not 3D: it has no position and no distance test.
    if (properties == nullptr || !properties->is3D) {
        if (allowed && audio != nullptr)
            sound = audio->PlaySound(cue, false, line.id);
        return true;
    }
    if (properties->headRelative) {
        if (allowed && audio != nullptr)
            sound = audio->PlaySound3D(vec3(0.0f, 0.0f, 0.0f), cue, false, line.id);
        return true;
    }
    if (speaker == nullptr || speaker->GetCoTransform() == nullptr)
        return false;
    const vec3 position = GetVoicePosition(*speaker);
    Array<vec3> cameras(kMEMTAG_Container);
    uint32_t players = 0;
    if (!game.ListeningPoints(cameras, players))
        return false;
    bool heard = false;
    // With several players one camera in reach is enough, so the answer does not hang on this
    // machine's own listener. Otherwise the audio listener decides; properties being non-null
    // shows that audio exists there.
    if (game.IsMultiplayerGame()) {
        for (const vec3& camera : cameras)
            if ((heard = WithinRadius(camera, position, properties->cutoffRadius, false)))
                break;
    } else if (players > 0) {
        heard = WithinRadius(audio->ListenerPosition(), position, properties->cutoffRadius, false);
    }
    if (!heard)
        return false;
    if (allowed && audio != nullptr)
        sound = audio->PlaySound3D(position, cue, false, line.id);
    return true;
}

// The height is turned with the speaker's rotation, so it follows the body and not the world: a
// speaker rolled by 90 degrees speaks from kVoiceHeight to the side of its position. Without a
// transform the answer is the origin.
vec3 CoVoice::GetVoicePosition(Entity& speaker) {
    CoTransform* transform = speaker.GetCoTransform();
    if (transform == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    const Transform& world = transform->GetAbsTransform();
    return world.position + quat::Rotate(vec3(0.0f, kVoiceHeight, 0.0f), world.rotation);
}

const Array<VoiceLine*>& CoVoice::ActiveLines() { return LineList(); }

// Ends the line before switching to Idle, so a set that a listener starts while being told is
// ended by the switch too.
void CoVoice::StopSpeaking(bool stopSound) {
    EndLine(stopSound);
    ForceState(Idle::StaticType());
}

// The order matters: the line is unlisted and m_line cleared before the listeners are told, so one
// that says a new line finds the voice free. The line code and cue are copied because the
// VoiceLine is deleted before the calls.
void CoVoice::EndLine(bool stopSound) {
    if (m_line == nullptr)
        return;
    if (stopSound)
        if (SoundInstance* sound = LiveSound(m_line->sound))
            sound->Stop();
    Unlist(m_line);
    VoiceLine* ended = m_line;
    m_line = nullptr;
    const LineCode line = ended->line;
    const SoundCue cue = ended->cue;
    // A listener told may say the next line (listened to afresh) or remove
    // a listener not told yet.
    m_telling = std::move(ended->listeners);
    delete ended;
    // Walks by index and skips nulls, because RemoveLineListener blanks entries of this array
    // while the loop runs.
    for (uint32_t i = 0; i < m_telling.Count(); ++i)
        if (VoiceLineCompletedListener* listener = m_telling[i])
            listener->OnVoiceLineCompleted(line, cue, GetEntity());
    m_telling.Clear();
}

// Attaches to the line being said. Without one the listener is not kept and will not be called,
// and adding it twice has no further effect. It is not owned, so it must remove itself before it
// goes away.
void CoVoice::AddLineListener(VoiceLineCompletedListener& listener) {
    if (m_line != nullptr && m_line->listeners.Find(&listener) < 0)
        m_line->AddCompletedListener(listener);
}

// Looks in both places a listener can be: the current line and the lines' listeners still being
// told by EndLine. The entry there is blanked and not removed, which would shift the others under
// the running loop.
void CoVoice::RemoveLineListener(VoiceLineCompletedListener& listener) {
    if (m_line != nullptr)
        m_line->RemoveCompletedListener(listener);
    const int32_t index = m_telling.Find(&listener);
    if (index >= 0)
        m_telling[uint32_t(index)] = nullptr;
}

// ---- VoiceDialogSets

VoiceDialogSets::VoiceDialogSets() : m_held(kMEMTAG_Container) {}

// The states go first, since they point at dialog sets inside the resources; releasing the
// resources before them could leave those pointers dangling.
VoiceDialogSets::~VoiceDialogSets() {
    for (auto it = m_sets.begin(); it != m_sets.end(); ++it)
        delete it->value;
    for (const RsRefBase& held : m_held)
        held.Release();
    if (reactions.IsValid())
        reactions.Release();
}

// A plain lookup that loads nothing; CoVoice::FindDialogSet loads the table first.
DialogSetState* VoiceDialogSets::Find(const Name& name) {
    DialogSetState** state = m_sets.Find(name);
    return state != nullptr ? *state : nullptr;
}

void VoiceDialogSets::Reserve(uint32_t sets, uint32_t types) {
    m_sets.Resize(HashTable<Name, DialogSetState*>::SlotsFor(sets));
    this->types.Resize(HashTable<Name, Name>::SlotsFor(types));
}

// Null does not have to mean failure: it is also the answer when the same resource already
// supplied a set of this name. A set from another resource replaces the old state, so pointers to
// that state must not be kept. The table owns the states.
DialogSetState* VoiceDialogSets::Add(const RsRefBase& resource, const DialogSet& set, const Name& name) {
    if (DialogSetState** existing = m_sets.Find(name)) {
        if ((*existing)->Resource() == resource.Value())
            return nullptr;
        delete *existing;
        m_sets.Remove(name);
    }
    // One reference is taken per resource, however many of its sets are added, and held until the
    // table is destroyed, even if a set is replaced meanwhile.
    if (m_held.Find(resource) < 0) {
        resource.AddRef();
        m_held.PushBack(resource);
    }
    auto* state = new DialogSetState(&set, name, resource.Value());
    if (!m_sets.Set(name, state)) {
        delete state;
        return nullptr;
    }
    return state;
}

// An invalid resource marks the table as built, as there is nothing to load. Otherwise built is
// cleared so that the next use loads the sets. The new resource gains its reference before the old
// one is released.
void VoiceDialogSets::SetReactions(const RsRef<DialogReactionSets>& taken) {
    if (!taken.IsValid()) {
        built = true;
        return;
    }
    if (taken.Value() != reactions.Value()) {
        taken.AddRef();
        taken.RequestAtClass(1, DialogReactionSets::StaticRsDescriptor());
        if (reactions.IsValid())
            reactions.Release();
        reactions = taken;
    }
    built = false;
}

// ---- Dialog sets

namespace {

// Shared by the voices of the process. PlayDialogType obeys it; sets played by name and chatter do
// not look at it.
bool g_nonScriptedPaused = false;

bool IsDamagePriority(int32_t priority) {
    return priority == kSLP_DamageLow || priority == kSLP_DamageDefault || priority == kSLP_DamageHigh;
}

}  // namespace

void CoVoice::PauseNonScriptedDialog(bool paused) { g_nonScriptedPaused = paused; }
bool CoVoice::IsNonScriptedDialogPaused() { return g_nonScriptedPaused; }

// Maps r to a fraction from 0 up to but not including 1, and that onto the range: for 1 to 3
// seconds and r = 2147483648 the fraction is 0.5 and the pause 2 seconds. Equal bounds give
// exactly that bound.
double CoVoice::PauseSeconds(float lo, float hi, uint32_t r) {
    const double unit = double(r) * (1.0 / 4294967296.0);
    const double span = double(hi) - double(lo);
    return double(lo) + span * unit;
}

VoiceDialogSets& CoVoice::DialogSetTable() {
    if (!m_dialogSets.built)
        LoadDialogSets();
    return m_dialogSets;
}

void CoVoice::LoadDialogSets() {
    // Set before anything can fail, so a missing resource is tried once and not at every lookup,
    // until SetReactions clears the flag again.
    m_dialogSets.built = true;
    const DialogReactionSets* reactions =
        m_dialogSets.reactions.IsValid() ? m_dialogSets.reactions.GetOrLoad() : nullptr;
    if (reactions == nullptr)
        return;
    // Leaves room for five more of each than the reactions bring.
    m_dialogSets.Reserve(reactions->dialogSets.Count() + 5, reactions->dialogSetTypesByName.Count() + 5);
    for (auto it = reactions->dialogSetTypesByName.begin(); it != reactions->dialogSetTypesByName.end(); ++it) {
        const Name& type = it->key;
        const Name& setName = it->value;
        // Two types may name one set: the first adds it, for the second Add answers null, and both
        // are still mapped because the check below asks the table and not Add. A type whose set is
        // unknown gets no mapping here.
        if (const DialogSet* set = reactions->Find(setName))
            m_dialogSets.Add(m_dialogSets.reactions, *set, setName);
        if (setName.IsEmpty())
            m_dialogSets.types.Remove(type);
        else if (m_dialogSets.Find(setName) != nullptr)
            m_dialogSets.types.Set(type, setName);
    }
    if (StringTableManager* strings = StringTableManager::Get())
        for (const LineCode& line : reactions->preloadToLRUCache)
            strings->SetLoadIntoMemory(line);
}

DialogSetState* CoVoice::FindDialogSet(const Name& name) { return DialogSetTable().Find(name); }

// Answers null for an invalid resource, for a set it does not contain and for a set already taken
// from it, so look the name up first when the existing state is wanted.
DialogSetState* CoVoice::AddDialogSet(const Name& name, const RsRef<DialogSets>& resource) {
    const DialogSets* sets = resource.IsValid() ? resource.GetOrLoad() : nullptr;
    const DialogSet* set = sets != nullptr ? sets->Find(name) : nullptr;
    if (set == nullptr)
        return nullptr;
    return DialogSetTable().Add(resource, *set, name);
}

uint32_t CoVoice::DialogSetCount() { return DialogSetTable().Count(); }

float CoVoice::WorldTime() const {
    const Entity* entity = GetEntity();
    const EntityWorld* world = entity != nullptr ? entity->GetWorld() : nullptr;
    return world != nullptr ? float(world->ElapsedTime()) : 0.0f;
}

// Runs the checks from the shared interval down to the set's own waiting time and changes nothing
// until they have passed. key names the interval and is the dialog type or the set name, depending
// on the caller; finish protects a line of equal priority.
bool CoVoice::PlayDialogSet(DialogSetState* state, const Name& key, bool finish) {
    if (state == nullptr)
        return false;
    const float now = WorldTime();
    const Entity* entity = GetEntity();
    const int32_t world = entity != nullptr && entity->GetWorld() != nullptr ? int32_t(entity->GetWorld()->Index()) : 0;
    const float* lastStart = FindDialogLastStart(world, key);
    const float* interval = DialogSetIntervals().Find(key);
    // A missing start or interval becomes the lowest float, so the sum lies far below now and the
    // check passes. With a start at 10 s and an interval of 5 s, the set is refused at 15 s and
    // allowed just after. The start is stored by world and key, so voices in one world share it.
    const float last = lastStart != nullptr ? *lastStart : -3.4028235e38f;
    const float span = interval != nullptr ? *interval : -3.4028235e38f;
    if (!(last + span < now))
        return false;
    const int32_t priority = state->Set()->GetLinePriority();
    if (IsDamagePriority(priority) && entity != nullptr && GetVoiceGameServices().IsDead(*entity))
        return false;
    // A set of lower priority than the playing one is refused. An equal one may take over between
    // lines, or during a line if neither kFinishLine nor finish protects it. With no current set,
    // a line said by itself is compared instead, and there an equal priority passes.
    DialogSetState* current = currentSet.IsEmpty() ? nullptr : FindDialogSet(currentSet);
    if (state == current)
        return false;
    if (current != nullptr) {
        const int32_t currentPriority = current->Set()->GetLinePriority();
        if (priority < currentPriority)
            return false;
        if (priority == currentPriority && m_line != nullptr &&
            (current->Set()->Has(DialogSet::kFinishLine) || finish))
            return false;
    } else if (m_line != nullptr && priority < m_line->priority) {
        return false;
    }
    if (now < state->nextAllowedTime)
        return false;
    SetDialogLastStart(world, key, now);
    // Must be set before the switch, because PlaySequence::OnEnter reads it to know what to play.
    currentSet = state->GetName();
    ForceState(PlaySequence::StaticType());
    return true;
}

bool CoVoice::PlayDialogType(const Name& type) {
    if (!type.IsEmpty() && disabledDialogTypes.Find(type) >= 0)
        return false;
    if (g_nonScriptedPaused)
        return false;
    const Name set = GetSetForDialogType(type);
    if (set.IsEmpty())
        return false;
    return PlayDialogSet(FindDialogSet(set), type, true);
}

// A set already known under this name is used as it is, even if it came from another resource;
// resource is consulted for unknown names.
bool CoVoice::PlayDialogSetByName(const RsRef<DialogSets>& resource, const Name& set) {
    DialogSetState* state = FindDialogSet(set);
    if (state == nullptr)
        state = AddDialogSet(set, resource);
    return state != nullptr && PlayDialogSet(state, set, false);
}

// Only names the chatter; StartChatter or a running sequence plays it. The request is queued when
// the chatter's own line must finish first, and a later queued request replaces an earlier one.
void CoVoice::RequestDialogSet(const Name& set) {
    DialogSetState* current = currentSet.IsEmpty() ? nullptr : FindDialogSet(currentSet);
    if (current != nullptr && currentSet == requestedSet && current->Set()->Has(DialogSet::kFinishLine) &&
        m_line != nullptr)
        queuedSet = set;
    else
        requestedSet = set;
}

void CoVoice::StartChatter() {
    if (requestedSet.IsEmpty() || FindDialogSet(requestedSet) == nullptr)
        return;
    currentSet = requestedSet;
    chatterFinished = false;
    ForceState(PlaySequence::StaticType());
}

// Chatter that is playing goes to Idle at once. A set played over it continues, and
// chatterFinished then makes SequenceThink end there instead of returning to the chatter.
void CoVoice::StopChatter() {
    chatterFinished = true;
    if (!requestedSet.IsEmpty() && requestedSet == currentSet)
        ForceState(Idle::StaticType());
}

// While a set plays over the chatter its own priority counts, even in the pauses between lines.
// Otherwise there must be a line being said.
bool CoVoice::IsSayingImportantLine() {
    DialogSetState* current = currentSet.IsEmpty() ? nullptr : FindDialogSet(currentSet);
    if (current != nullptr && currentSet != requestedSet)
        return current->Set()->GetLinePriority() >= kSLP_ScriptHigh;
    return m_line != nullptr && m_line->priority >= kSLP_ScriptHigh;
}

Name CoVoice::GetSetForDialogType(const Name& type) {
    const Name* set = DialogSetTable().types.Find(type);
    return set != nullptr ? *set : Name();
}

// An empty set name removes the mapping. A name not in the table leaves the earlier mapping in
// place.
void CoVoice::SetDialogSetForDialogType(const Name& type, const Name& set) {
    VoiceDialogSets& table = DialogSetTable();
    if (set.IsEmpty())
        table.types.Remove(type);
    else if (table.Find(set) != nullptr)
        table.types.Set(type, set);
}

// Members in one world share the interval of DT_Cheer. If one is set, even 0, the first member to
// start stamps the time and the others are refused in the same moment; without an interval they
// can cheer together.
void CoVoice::TeamCheer(int32_t team) {
    Array<Entity*> members(kMEMTAG_Container);
    if (!GetVoiceGameServices().TeamMembers(team, members))
        return;
    const Name cheer = Name::Intern("DT_Cheer");
    for (Entity* member : members)
        if (CoVoice* voice = member != nullptr ? member->GetComponent<CoVoice>() : nullptr)
            voice->PlayDialogType(cheer);
}

void CoVoice::AddDialogSetListener(const Name& name, DialogSetCompletedListener& listener) {
    if (DialogSetState* state = FindDialogSet(name))
        state->AddDoneListener(listener);
}

void CoVoice::RemoveDialogSetListener(const Name& name, DialogSetCompletedListener& listener) {
    // Asks the table directly, so that removing a listener does not load the sets.
    if (DialogSetState* state = m_dialogSets.Find(name))
        state->RemoveDoneListener(listener);
}

// The random number is drawn before the checks, so the draw happens even when the range gives no
// pause or there is no state machine.
void CoVoice::AddPause(const Range<float>& range) {
    const double seconds = PauseSeconds(range.min, range.max, GetRNG().Next());
    StateMachine* machine = GetStateMachine();
    if (seconds > 0.00001 && machine != nullptr)
        machine->GetRootAction().AddChild(new SleepAction(float(seconds)));
}

// Begins a new pass. A sequential set returns to the start, unless kPreserveIndex keeps its place;
// with a single line there is no place to keep, so the index is reset regardless.
void CoVoice::ResetSequence(const Name& set) {
    DialogSetState* state = set.IsEmpty() ? nullptr : FindDialogSet(set);
    if (state == nullptr)
        return;
    state->passComplete = false;
    const DialogSet* data = state->Set();
    if (data->Has(DialogSet::kReadSequentially) &&
        (!data->Has(DialogSet::kPreserveIndex) || data->lines.Count() == 1))
        state->currentIndex = -1;
}

// Adds the actions in order: the pause before the line, the line and the pause after it. False
// means that the set had no line to give.
bool CoVoice::PlayNextLine(DialogSetState& state) {
    const DialogSet* set = state.Set();
    const DialogLine* line = nullptr;
    if (set->Has(DialogSet::kReadSequentially)) {
        LinePlayCount* entry = state.NextSequentialLine();
        if (entry == nullptr)
            return false;
        line = entry->line;
        if (set->Has(DialogSet::kSayAllLinesInSet) && state.currentIndex != -1) {
            // The voice sample of the line after this one is fetched early.
            Array<LinePlayCount>& counts = state.GetPlayCounts();
            // Takes the next line that still has plays left and does not wrap around: at index 1
            // with remaining counts 1, 1, 0, 2 it fetches index 3.
            for (uint32_t i = uint32_t(state.currentIndex) + 1; i < counts.Count(); ++i) {
                if (counts[i].remaining > 0) {
                    if (AudioManager* audio = AudioManager::Get())
                        audio->PrefetchVoiceCue(counts[i].line->soundCueName, counts[i].line->line.id);
                    break;
                }
            }
        }
    } else {
        const int32_t index = state.PickRandomLine(GetRNG());
        if (index < 0)
            return false;
        state.currentIndex = int8_t(index);
        LinePlayCount& entry = state.GetPlayCounts()[uint32_t(index)];
        if (entry.remaining > 0)
            --entry.remaining;
        line = entry.line;
    }
    if (line != nullptr)
        StartLine(*line, state);
    AddPause(set->postLinePauseRange);
    return true;
}

void CoVoice::StartLine(const DialogLine& line, DialogSetState& state) {
    const DialogSet* set = state.Set();
    const Range<float>& post = set->postLinePauseRange;
    // Drawn separately from the pause that PlayNextLine adds, so the two can differ. It is set
    // before the speaker is looked up, so a line whose speaker is missing delays the set as well.
    state.nextAllowedTime = float(double(WorldTime()) + PauseSeconds(post.min, post.max, GetRNG().Next()));
    Entity* speaker = GetEntity();
    // Another character may speak the line: the action then names that entity, and the generic
    // face animation comes from its voice, but the action runs on this voice's state machine.
    if (!line.ownerProtoName.IsEmpty())
        speaker = GetVoiceGameServices().ScriptedCharacter(line.ownerProtoName);
    CoVoice* voice = speaker != nullptr ? speaker->GetComponent<CoVoice>() : nullptr;
    if (voice == nullptr)
        return;
    // A fixed pause is passed as a very narrow range. A value of 0 gives less than the smallest
    // pause AddPause accepts, so no sleep is added; a negative value selects the set's range.
    if (line.preLinePause >= 0.0f)
        AddPause(Range<float>{line.preLinePause, line.preLinePause + 0.00001f});
    else
        AddPause(set->preLinePauseRange);
    RsRef<AnimResource> face = line.faceAnim;
    bool generic = false;
    if (!face.IsValid()) {
        face = voice->genericLipsyncAnim;
        generic = true;
    }
    const bool localOnly = set->Has(DialogSet::kLocalSpeakerOnly);
    Action* say;
    if (line.line.IsValid())
        say = new SayLineAction(speaker, line.line, set->GetLinePriority(), face, line.bodyAnim, generic, localOnly,
                                line.faceAnimPriority, line.bodyAnimPriority);
    else
        say = new SayLineAction(speaker, line.soundCueName, set->GetLinePriority(), face, line.bodyAnim, generic,
                                localOnly, line.faceAnimPriority, line.bodyAnimPriority);
    // The root action takes over the new action; without a state machine nobody would, so it is
    // deleted here.
    if (StateMachine* machine = GetStateMachine())
        machine->GetRootAction().AddChild(say);
    else
        delete say;
}

// Clearing the name keeps the rule that an empty currentSet means no set is playing, on which
// PlayDialogSet and Tick depend.
void CoVoice::Idle::OnEnter() {
    if (auto* voice = static_cast<CoVoice*>(GetOwner()))
        voice->currentSet = Name();
}

// playingSet is the state's own copy of the name, which lets SequenceTick see when currentSet
// changes under it. The reset comes before the first line so that the pass starts at the right
// index.
void CoVoice::PlaySequence::OnEnter() {
    auto* voice = static_cast<CoVoice*>(GetOwner());
    if (voice == nullptr)
        return;
    playingSet = voice->currentSet;
    done = false;
    voice->ResetSequence(playingSet);
    if (DialogSetState* state = playingSet.IsEmpty() ? nullptr : voice->FindDialogSet(playingSet))
        voice->PlayNextLine(*state);
}

void CoVoice::PlaySequence::OnExit() { playingSet = Name(); }

void CoVoice::PlaySequence::Tick(float) {
    if (auto* voice = static_cast<CoVoice*>(GetOwner()))
        voice->SequenceTick(*this);
}

void CoVoice::PlaySequence::OnThink(float) {
    if (auto* voice = static_cast<CoVoice*>(GetOwner()))
        voice->SequenceThink(*this);
}

// Handles a set changed from outside: drops the old set's pending pauses and lines, tells its
// listeners and takes over the new name. done is acted on here, not where SequenceThink sets it.
void CoVoice::SequenceTick(PlaySequence& sequence) {
    if (currentSet != sequence.playingSet) {
        if (StateMachine* machine = GetStateMachine())
            machine->GetRootAction().AbortChildren();
        if (DialogSetState* old = sequence.playingSet.IsEmpty() ? nullptr : FindDialogSet(sequence.playingSet))
            old->NotifyDone();
        sequence.playingSet = currentSet;
        sequence.done = false;
        ResetSequence(sequence.playingSet);
        // The chatter set is not started here; SequenceThink plays its next line.
        if (sequence.playingSet != requestedSet)
            if (DialogSetState* state = sequence.playingSet.IsEmpty() ? nullptr : FindDialogSet(sequence.playingSet))
                PlayNextLine(*state);
    }
    if (sequence.done)
        ForceState(Idle::StaticType());
}

// Decides what follows: another line of this set, a return to the chatter, or the end.
void CoVoice::SequenceThink(PlaySequence& sequence) {
    DialogSetState* state = sequence.playingSet.IsEmpty() ? nullptr : FindDialogSet(sequence.playingSet);
    if (state == nullptr) {
        sequence.done = true;
        return;
    }
    const DialogSet* set = state->Set();
    // A set that says its lines in full keeps its turn until the pass is complete. Others played
    // over the chatter give way at this point.
    const bool sayingAll =
        set->Has(DialogSet::kReadSequentially) && set->Has(DialogSet::kSayAllLinesInSet) && !state->passComplete;
    if (!sayingAll && sequence.playingSet != requestedSet) {
        if (chatterFinished || requestedSet.IsEmpty()) {
            state->NotifyDone();
            sequence.done = true;
            return;
        }
        // A listener may switch sets while being told. Comparing the name afterwards keeps the
        // requested chatter from overwriting that choice.
        const Name held = currentSet;
        state->NotifyDone();
        if (currentSet != held) {
            sequence.done = true;
            return;
        }
        currentSet = requestedSet;
        sequence.playingSet = requestedSet;
        ResetSequence(sequence.playingSet);
        state = FindDialogSet(requestedSet);
        if (state == nullptr) {
            sequence.done = true;
            return;
        }
        // One second of silence before the chatter resumes; equal bounds make the pause exact.
        AddPause(Range<float>{1.0f, 1.0f});
    }
    // A set still inside its waiting time gets an extra pause ahead of the next line instead of
    // being skipped.
    if (WorldTime() < state->nextAllowedTime)
        AddPause(state->Set()->postLinePauseRange);
    PlayNextLine(*state);
}

}  // namespace Yx
