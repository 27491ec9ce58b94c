#include "dialogue/co_voice.h"

#include <bit>
#include <utility>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/quat.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "dialogue/dialog_set_listener.h"
#include "dialogue/dialog_sets.h"
#include "dialogue/strings/string_table_manager.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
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

Array<VoiceLine*>& LineList() {
    static Array<VoiceLine*> lines(kMEMTAG_Container);
    return lines;
}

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
    const AudioManager* audio = AudioManager::Get();
    return audio != nullptr ? audio->FindCue(cue) : nullptr;
}

// A radius of 0 or less cuts nothing off; otherwise the squared distance
// must not pass the squared radius (strictly below it when strict).
bool WithinRadius(const vec3& a, const vec3& b, float radius, bool strict) {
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

bool VoiceLine::Tick(float dt) {
    if (!soundStarted && !noRetry && !IsSoundLive() && totalTime - remainingTime < kRetryWindow) {
        SoundHandle handle;
        if (CoVoice::StartVoiceSound(speaker.Get(), line, cue, localOnly, handle)) {
            if (SoundInstance* instance = LiveSound(handle)) {
                sound = handle;
                soundStarted = true;
                instance->SetVolume(volume);
            }
        }
    }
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

void CoVoice::OnAdded() {
    Component::OnAdded();
    StateMachine& machine = GetOrCreateStateMachine();
    machine.AddState(Idle::StaticType());
    machine.AddState(PlaySequence::StaticType());
    // Dialog-set playback starts the default set here; without it the voice
    // waits idle.
    ForceState(Idle::StaticType());
}

void CoVoice::OnRemoved() {
    EndLine(true);
    Component::OnRemoved();
}

void CoVoice::ForceState(const RTTIType& type) {
    if (StateMachine* machine = GetStateMachine())
        if (State* state = machine->FindState(type))
            machine->ForceSwitch(state);
}

void CoVoice::Tick(float dt) {
    Component::Tick(dt);
    if (m_line == nullptr)
        return;
    if (SoundInstance* sound = LiveSound(m_line->sound)) {
        const SoundProperties* properties = CueProperties(m_line->cue);
        Entity* entity = GetEntity();
        if (properties != nullptr && !properties->headRelative && entity != nullptr &&
            entity->GetCoTransform() != nullptr)
            sound->Set3DPosition(GetVoicePosition(*entity));
    }
    if (m_line->Tick(dt))
        EndLine(false);
}

bool CoVoice::SayLine(LineCode line, int32_t priority, bool localOnly, bool* notAudible) {
    if (!line.IsValid())
        return false;
    Entity* self = GetEntity();
    if (GetVoiceGameServices().InCutsceneMode() && priority < kSLP_Cutscene) {
        TraceLine(self, "SayLine: Voice line skipped becaues of cutscene.");
        return false;
    }
    if (m_line != nullptr) {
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
    bool quiet = true;
    const bool taken = SayCue(cue, line, priority, record->Gain(), localOnly, &quiet);
    if (notAudible != nullptr)
        *notAudible = quiet;
    if (taken && !quiet)
        ShowSubtitle(cue, line, localOnly);
    return taken;
}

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
    bool heard = !properties->is3D || properties->headRelative || localOnly;
    if (!heard && self != nullptr && self->GetCoTransform() != nullptr)
        heard = WithinRadius(AudioManager::Get()->ListenerPosition(), GetVoicePosition(*self),
                             properties->cutoffRadius, true);
    if (heard)
        hud->ShowSubtitleText(line, length);
}

bool CoVoice::SayCue(const SoundCue& cue, LineCode line, int32_t priority, float volume, bool localOnly,
                     bool* notAudible) {
    Entity* self = GetEntity();
    if (GetVoiceGameServices().InCutsceneMode() && line.IsValid() && priority < kSLP_Cutscene) {
        TraceLine(self, "SayCue: Voice line skipped becaues of cutscene.");
        return false;
    }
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
    const bool ok = StartVoiceSound(self, line, cue, localOnly, handle);
    if (ok) {
        if (SoundInstance* sound = LiveSound(handle)) {
            sound->SetVolume(volume);
        } else if (priority == kSLP_DamageHigh || priority == kSLP_ScriptHigh || priority == kSLP_Cutscene) {
            // Make room: the first lower line still sounding stops at once;
            // this line starts its own sound on its next ticks.
            for (VoiceLine* other : LineList()) {
                const bool lower = priority == kSLP_DamageHigh ? other->priority == kSLP_DamageLow
                                                               : other->priority < priority;
                SoundInstance* otherSound = LiveSound(other->sound);
                if (lower && otherSound != nullptr) {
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
    WriteSyncTraceHexLine(WorldOf(self), "SayCue: Line code length:", std::bit_cast<uint32_t>(length));

    auto* voiceLine = new VoiceLine;
    voiceLine->line = line;
    voiceLine->cue = cue;
    voiceLine->sound = handle;
    voiceLine->priority = priority;
    voiceLine->totalTime = length + kLineTail;
    voiceLine->remainingTime = voiceLine->totalTime;
    voiceLine->volume = volume;
    voiceLine->speaker.Set(self);
    voiceLine->localOnly = localOnly;
    voiceLine->noRetry = !ok;
    voiceLine->soundStarted = voiceLine->IsSoundLive();
    m_line = voiceLine;
    LineList().PushBack(voiceLine);
    return true;
}

float CoVoice::LineLength(const SoundCue& cue, LineCode line) {
    if (!line.IsValid())
        return cue.GetLength(-1);
    if (!cue.IsValid())
        return 0.0f;
    const StringTableManager* strings = StringTableManager::Get();
    return strings != nullptr ? strings->GetBaseLineLength(line) : 0.0f;
}

bool CoVoice::StartVoiceSound(Entity* speaker, LineCode line, const SoundCue& cue, bool localOnly,
                              SoundHandle& sound) {
    if (!cue.IsValid())
        return false;
    VoiceGameServices& game = GetVoiceGameServices();
    const bool allowed = !localOnly || (speaker != nullptr && speaker == game.LocalPlayerEntity());
    AudioManager* audio = AudioManager::Get();
    const SoundProperties* properties = CueProperties(cue);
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

vec3 CoVoice::GetVoicePosition(Entity& speaker) {
    CoTransform* transform = speaker.GetCoTransform();
    if (transform == nullptr)
        return vec3(0.0f, 0.0f, 0.0f);
    const Transform& world = transform->GetAbsTransform();
    return world.position + quat::Rotate(vec3(0.0f, kVoiceHeight, 0.0f), world.rotation);
}

const Array<VoiceLine*>& CoVoice::ActiveLines() { return LineList(); }

void CoVoice::StopSpeaking(bool stopSound) {
    EndLine(stopSound);
    ForceState(Idle::StaticType());
}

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
    for (uint32_t i = 0; i < m_telling.Count(); ++i)
        if (VoiceLineCompletedListener* listener = m_telling[i])
            listener->OnVoiceLineCompleted(line, cue, GetEntity());
    m_telling.Clear();
}

void CoVoice::AddLineListener(VoiceLineCompletedListener& listener) {
    if (m_line != nullptr && m_line->listeners.Find(&listener) < 0)
        m_line->AddCompletedListener(listener);
}

void CoVoice::RemoveLineListener(VoiceLineCompletedListener& listener) {
    if (m_line != nullptr)
        m_line->RemoveCompletedListener(listener);
    const int32_t index = m_telling.Find(&listener);
    if (index >= 0)
        m_telling[uint32_t(index)] = nullptr;
}

void CoVoice::StopChatter() {
    chatterFinished = true;
    if (!requestedSet.IsEmpty() && requestedSet == currentSet)
        ForceState(Idle::StaticType());
}

// ---- Dialog sets by name

CoVoice::DialogSet* CoVoice::FindDialogSet(const Name& name) {
    for (DialogSet& set : m_sets)
        if (set.name == name)
            return &set;
    return nullptr;
}

CoVoice::DialogSet* CoVoice::AddDialogSet(const Name& name) {
    if (DialogSet* set = FindDialogSet(name))
        return set;
    DialogSet set;
    set.name = name;
    if (m_sets.PushBack(std::move(set)) < 0)
        return nullptr;
    return &m_sets.Back();
}

CoVoice::DialogSet* CoVoice::AddDialogSet(const Name& name, const RsRef<DialogSets>& resource) {
    if (DialogSet* set = FindDialogSet(name))
        return set;
    return resource.IsValid() && resource.Get() != nullptr ? AddDialogSet(name) : nullptr;
}

bool CoVoice::PlayDialogSet(const Name& name) {
    AddDialogSet(name);
    return false;
}

void CoVoice::AddDialogSetListener(const Name& name, DialogSetCompletedListener& listener) {
    if (DialogSet* set = AddDialogSet(name))
        set->listeners.PushBack(&listener);
}

void CoVoice::RemoveDialogSetListener(const Name& name, DialogSetCompletedListener& listener) {
    if (DialogSet* set = FindDialogSet(name)) {
        const int32_t index = set->listeners.Find(&listener);
        if (index >= 0)
            set->listeners.RemoveAt(uint32_t(index));
    }
}

void CoVoice::CompleteDialogSet(const Name& name) {
    const DialogSet* set = FindDialogSet(name);
    if (set == nullptr)
        return;
    const Array<DialogSetCompletedListener*> told = set->listeners;
    for (DialogSetCompletedListener* listener : told) {
        // A listener told earlier may have removed a later one (or the set
        // may have moved as others were added).
        set = FindDialogSet(name);
        if (set != nullptr && set->listeners.Find(listener) >= 0)
            listener->OnDialogSetCompleted(name);
    }
}

}  // namespace Yx
