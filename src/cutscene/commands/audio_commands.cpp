/*
 * Carries out the cutscene commands that play sounds, music and voice lines, silence voices and
 * duck the volume of a sound category. Commands with data to load are asked through Preload ahead
 * of their start and answer true once there is nothing left to wait for; Start then acts, and
 * destructors undo what must not outlive the command. The started flag keeps a command that never
 * began from stopping anything except its own preloaded sound. Sounds and entities are held as
 * handles and references and resolved again at each use, because either may vanish during the run.
 * With no audio manager or speaking actor the commands quietly do nothing.
 */
#include "cutscene/commands/audio_commands.h"

#include <cmath>
#include <cstring>

#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "dialogue/co_voice.h"
#include "dialogue/dialog_line.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "sim/sim_world.h"

namespace Yx {

YX_RTTI_DEFINE(CcActorPlaySound, CutsceneCommand)
YX_RTTI_DEFINE(CcPlaySound, CutsceneCommand)
YX_RTTI_DEFINE(CcPlayMusic, CutsceneCommand)
YX_RTTI_DEFINE(CcPlayLineCode, CutsceneCommand)
YX_RTTI_DEFINE(CcPlayLineFromDialogSet, CutsceneCommand)
YX_RTTI_DEFINE(CcStopAllVoices, CutsceneCommand)
YX_RTTI_DEFINE(CcSetCategoryVolume, CutsceneCommand)

namespace {

constexpr const char* kStopAtEndHelp = "Stop this sound if the cutscene is skipped or over.";
constexpr const char* kSoundCueHelp = "The name of the sound cue to be played.";
constexpr const char* kSpeakerHelp = "The name of the actor speaking the line.";
// A cutscene cue loads paused when its start is nearer than this, in
// seconds; a line's voice data is prefetched nearer than the other.
constexpr float kCuePreloadWindow = 3.0f;
constexpr float kLinePreloadWindow = 5.0f;
constexpr float kDuckFrameTime = 1.0f / 30.0f;

// May return null when the name matches no actor; each Start that uses it tests for that before
// storing the entity.
Entity* FindCutsceneActor(const Name& name) { return CutsceneHelpers::Instance().FindActor(name); }

// An entity without a transform is placed at the world origin, so the caller always has a position
// to pass on.
vec3 WhereIs(Entity& entity) {
    CoTransform* transform = entity.GetCoTransform();
    return transform != nullptr ? transform->GetAbsPosition() : vec3(0.0f, 0.0f, 0.0f);
}

}  // namespace

// ---- Attributes.

const AttributeList& CcActorPlaySound::GetAttributeList() {
    // The holder is static because the function returns a reference to the list inside it, which
    // must outlive the call. The other GetAttributeList functions here rely on the same thing.
    static AttributeListHolder holder;
    return holder.Get<CcActorPlaySound, CutsceneCommand>([](AttributeDeclarer<CcActorPlaySound>& d) {
        using C = CcActorPlaySound;
        DeclareCommandMetadata(d, "Actor Play Sound", "Causes the actor to make a sound.", "Actor");
        CommandAttribute(d, "ActorName", &C::actorName, "ControllingActor:Name",
                         "The name of the actor that is making the sound.");
        CommandAttribute(d, "CueName", &C::cueName, "SoundCue:Name", kSoundCueHelp);
        CommandAttribute(d, "StopAtEnd", &C::stopAtEnd, "Boolean:bool", kStopAtEndHelp);
    });
}

const AttributeList& CcPlaySound::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPlaySound, CutsceneCommand>([](AttributeDeclarer<CcPlaySound>& d) {
        using C = CcPlaySound;
        DeclareCommandMetadata(d, "Play Sound", "Plays a sound at the specified position.", "Global");
        CommandAttribute(d, "CueName", &C::cueName, "SoundCue:Name", kSoundCueHelp);
        CommandAttribute(d, "StopAtEnd", &C::stopAtEnd, "Boolean:bool", kStopAtEndHelp);
        CommandAttribute(d, "Position", &C::position, "Vector3:vec3", "The position the cue is played at.");
    });
}

const AttributeList& CcPlayMusic::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPlayMusic, CutsceneCommand>([](AttributeDeclarer<CcPlayMusic>& d) {
        using C = CcPlayMusic;
        DeclareCommandMetadata(d, "Play Music", "Plays a piece of music.", "Global");
        CommandAttribute(d, "MusicState", &C::musicState, "String:Name", kSoundCueHelp);
        CommandAttribute(d, "Skippable", &C::skippable, "Boolean:bool",
                         "If true, this music will not be started if the cutscene is skipped.");
        CommandAttribute(d, "StopAtEnd", &C::stopAtEnd, "Boolean:bool", kStopAtEndHelp);
        CommandAttribute(d, "MusicSet", &C::musicSet, "MusicFilename:RsRef<MusicSet>",
                         "The animation that will play on the actor.");
    });
}

const AttributeList& CcPlayLineCode::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPlayLineCode, CutsceneCommand>([](AttributeDeclarer<CcPlayLineCode>& d) {
        using C = CcPlayLineCode;
        DeclareCommandMetadata(d, "Play Linecode", "Plays the specified LineCode.", "Actor");
        CommandAttribute(d, "LineCode", &C::lineCode, "String:LineCode", "The name of the LineCode to be played.");
        CommandAttribute(d, "ActorToSpeak", &C::actorToSpeak, "ControllingActor:Name", kSpeakerHelp);
    });
}

const AttributeList& CcPlayLineFromDialogSet::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPlayLineFromDialogSet, CutsceneCommand>([](AttributeDeclarer<CcPlayLineFromDialogSet>& d) {
        using C = CcPlayLineFromDialogSet;
        DeclareCommandMetadata(d, "Play Line From Dialog Set", "Plays the specified LineCode.", "Actor");
        CommandAttribute(d, "DialogSetName", &C::dialogSetName, "String:Name",
                         "The name of the dialog set to play a line from.");
        CommandAttribute(d, "ActorToSpeak", &C::actorToSpeak, "ControllingActor:Name", kSpeakerHelp);
        CommandAttribute(d, "DialogSet", &C::dialogSet, "DialogSetsFilename:RsRef<DialogSets>",
                         "The dialog set to play a line from");
    });
}

const AttributeList& CcStopAllVoices::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcStopAllVoices, CutsceneCommand>([](AttributeDeclarer<CcStopAllVoices>& d) {
        DeclareCommandMetadata(d, "Stop All Voices", "Stop all currently playing voices", "Global");
    });
}

const AttributeList& CcSetCategoryVolume::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcSetCategoryVolume, CutsceneCommand>([](AttributeDeclarer<CcSetCategoryVolume>& d) {
        using C = CcSetCategoryVolume;
        DeclareCommandMetadata(d, "Set Category Volume", "Sets the volume of the speficied sound category.",
                               "Global");
        CommandAttribute(d, "Category", &C::category, "String:Name", "The name of the sound category to be modified.");
        CommandAttribute(d, "Volume", &C::volume, "Numeric:float", "The new volume of the category.");
        // Any value that is zero, negative, infinite or not a number acts like -1 here;
        // DuckSeconds makes that conversion.
        CommandAttribute(d, "Duration", &C::duration, "Numeric:float:-1.0f",
                         "The duration of the volume change, in frames. -1 means until the end of the cutscene.");
    });
}

// The priorities come from one shared set of constants, so the order between commands is changed
// there and not in this file.
uint32_t CcActorPlaySound::GetPriority() const { return CutscenePriority::kActorPlaySound; }
uint32_t CcPlaySound::GetPriority() const { return CutscenePriority::kPlaySound; }
uint32_t CcPlayMusic::GetPriority() const { return CutscenePriority::kPlayMusic; }
uint32_t CcPlayLineCode::GetPriority() const { return CutscenePriority::kPlayLineCode; }
uint32_t CcPlayLineFromDialogSet::GetPriority() const { return CutscenePriority::kPlayLineFromDialogSet; }
uint32_t CcStopAllVoices::GetPriority() const { return CutscenePriority::kStopAllVoices; }
uint32_t CcSetCategoryVolume::GetPriority() const { return CutscenePriority::kSetCategoryVolume; }

CutsceneCommand* CcActorPlaySound::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcPlaySound::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcPlayMusic::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcPlayLineCode::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcPlayLineFromDialogSet::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcStopAllVoices::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcSetCategoryVolume::Clone() const { return CloneAuthored(*this); }

// ---- Sounds.

void CcActorPlaySound::Start() {
    if (skipFlag)
        return;
    Entity* entity = FindCutsceneActor(actorName);
    if (entity == nullptr)
        return;
    // The reference is kept so that StepPresentation can find the actor again on later steps
    // without repeating the lookup by name.
    actor.Set(entity);
    if (AudioManager* audio = AudioManager::Get())
        sound = audio->PlaySound3D(WhereIs(*entity), SoundCue{cueName});
    // The sound follows the actor as presentation; the run's end never
    // waits for it, so a machine without sound ends on the same tick.
    if (Cutscene* run = CutsceneHelpers::Current(); run != nullptr && ResolveSound(sound) != nullptr)
        run->AddPresentationFollower(this);
}

// Moves the sound to where the actor is now and returns true while there is still something to
// follow. The time step is ignored because the position is read fresh each time, not integrated.
// False is returned once the run is being skipped, the sound has ended or the actor is gone.
bool CcActorPlaySound::StepPresentation(float) {
    SoundInstance* instance = ResolveSound(sound);
    Entity* entity = HeldEntity(actor);
    if (skipFlag || instance == nullptr || entity == nullptr)
        return false;
    instance->Set3DPosition(WhereIs(*entity));
    return true;
}

CcActorPlaySound::~CcActorPlaySound() {
    // Must come before the early return below: the run was handed a raw pointer to this command,
    // and a sound that may play on past the end still has to give up its follower.
    if (Cutscene* run = CutsceneHelpers::Current())
        run->RemovePresentationFollower(this);
    if (!started || !stopAtEnd)
        return;
    if (SoundInstance* instance = ResolveSound(sound))
        instance->Stop();
}

// Matches the folder text anywhere in the cue name and is case-sensitive: "Music/Cutscenes/Intro"
// counts, "cutscenes/Intro" does not.
bool CcPlaySound::IsCutsceneCue() const { return std::strstr(cueName.CStr(), "Cutscenes/") != nullptr; }

// Starts a cutscene cue early but paused, so that Start only has to release it. The result says
// whether the cutscene may stop waiting for this command.
bool CcPlaySound::Preload(float secondsUntilStart, bool blocking) {
    const SoundCue cue{cueName};
    // An unusable cue reports ready at once, since waiting for it could never end.
    if (cueName.IsEmpty() || !cue.IsValid())
        return true;
    // Written as a negated less-than so that a time that is not a number counts as too far away.
    // At 4 seconds the answer is false; at 2 seconds loading goes ahead. A blocking call ignores
    // the distance.
    if (!(secondsUntilStart < kCuePreloadWindow) && !blocking)
        return false;
    // Other cues are not loaded ahead; Start plays them directly.
    if (!IsCutsceneCue())
        return true;
    AudioManager* audio = AudioManager::Get();
    // Preload may be called again while the data loads, and the flag keeps a later call from
    // starting a second instance. It is set even if the play request yields no sound, so the
    // request is made once.
    if (!preloadStarted && audio != nullptr) {
        preloadStarted = true;
        preloadedSound = audio->PlaySound(cue);
        if (SoundInstance* instance = ResolveSound(preloadedSound)) {
            instance->SetWaitForData(true);
            // Paused right after being created, so nothing is heard before Start.
            instance->SetPaused(true);
        }
    }
    // A sound that no longer resolves counts as ready, so a cue that failed to play cannot hold
    // the cutscene up.
    const SoundInstance* instance = ResolveSound(preloadedSound);
    return instance == nullptr || !instance->IsBusy();
}

void CcPlaySound::Start() {
    SoundInstance* preloaded = ResolveSound(preloadedSound);
    if (skipFlag) {
        // When skipping, the instance that Preload left paused has to be stopped, as nothing will
        // release it any more.
        if (preloaded != nullptr)
            preloaded->Stop();
        return;
    }
    if (preloaded != nullptr) {
        preloaded->SetPaused(false);
        playingSound = preloadedSound;
        // Ownership moves to playingSound. If the preload handle were kept, the destructor would
        // cut the sound off even with stopAtEnd unset.
        preloadedSound = SoundHandle{};
        return;
    }
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    // Reached when no preloaded instance is alive, for example because Preload was never called or
    // the cue is not a cutscene cue.
    playingSound = audio->PlaySound(SoundCue{cueName});
    if (SoundInstance* instance = ResolveSound(playingSound); instance != nullptr && IsCutsceneCue())
        instance->SetWaitForData(true);
}

CcPlaySound::~CcPlaySound() {
    AudioManager* audio = AudioManager::Get();
    // Done whatever started and stopAtEnd say: a handle still here belongs to a sound Start never
    // took over, which would otherwise stay paused.
    if (audio != nullptr && ResolveSound(preloadedSound) != nullptr)
        audio->StopSoundNow(preloadedSound);
    if (!started || !stopAtEnd)
        return;
    if (SoundInstance* instance = ResolveSound(playingSound))
        instance->Stop();
}

// ---- Music.

void CcPlayMusic::Start() {
    // Both flags are needed to leave the music out; music not marked skippable still starts while
    // skipping, unlike the sounds and lines.
    if (skippable && skipFlag)
        return;
    MusicPlayer& player = MusicPlayer::Get();
    // The empty set first: the same set starts again from its beginning.
    player.SetCurrent(MusicSetRef(), false);
    player.SetCurrent(musicSet, false);
    // A state is entered only after its set has been made current, and only if there is a set to
    // hold it.
    if (!musicState.IsEmpty() && musicSet.IsValid())
        player.GotoState(musicState, false);
}

CcPlayMusic::~CcPlayMusic() {
    if (!started || !stopAtEnd)
        return;
    MusicPlayer& player = MusicPlayer::Get();
    // Music another command or a script switched to in the meantime stays.
    if (musicSet.Get() == player.GetCurrentSet())
        player.SetCurrent(MusicSetRef(), false);
}

// ---- Speech.

bool CcPlayLineCode::Preload(float secondsUntilStart, bool blocking) {
    StringTableManager* strings = StringTableManager::Get();
    if (strings == nullptr || !lineCode.IsValid() || strings->GetLineCodeData(lineCode) == nullptr)
        return true;  // no entry: nothing to say, nothing to wait for
    // The same test as for sound cues but with the 5 second window: at exactly 5 seconds it still
    // answers false. The check for a missing entry comes first, so such a line never delays
    // anything.
    if (!(secondsUntilStart < kLinePreloadWindow) && !blocking)
        return false;
    AudioManager* audio = AudioManager::Get();
    const SoundCue* cue = strings->GetLineCodeCue(lineCode.id);
    // Without audio or a cue there is nothing to fetch, and true lets the cutscene proceed.
    if (audio == nullptr || cue == nullptr)
        return true;
    audio->PrefetchVoiceCue(*cue, lineCode.id);
    // The line is polled by its id, so repeated calls answer false until the voice data has
    // arrived.
    return !audio->IsVoiceLineLoading(lineCode.id);
}

void CcPlayLineCode::Start() {
    if (skipFlag)
        return;
    Entity* entity = FindCutsceneActor(actorToSpeak);
    if (entity == nullptr)
        return;
    // Remembered so that the destructor can silence this speaker without looking the name up
    // again.
    speaker.Set(entity);
    if (CoVoiceBase* voice = entity->GetComponent<CoVoiceBase>())
        voice->SayLine(lineCode, kSLP_Cutscene, false, nullptr);
}

CcPlayLineCode::~CcPlayLineCode() {
    if (!started)
        return;
    // If the speaker has left the world, or Start found none, the reference gives null and there
    // is nothing to silence.
    if (Entity* entity = HeldEntity(speaker))
        if (CoVoiceBase* voice = entity->GetComponent<CoVoiceBase>())
            voice->StopSpeaking(true);
}

void CcPlayLineFromDialogSet::Start() {
    if (skipFlag)
        return;
    Entity* entity = FindCutsceneActor(actorToSpeak);
    if (entity == nullptr)
        return;
    speaker.Set(entity);
    CoVoice* voice = entity->GetComponent<CoVoice>();
    if (voice == nullptr)
        return;
    // A set already registered under this name is used as it is, and dialogSet is then ignored.
    // Otherwise dialogSet is added first, because PlayDialogSet is given nothing but the name.
    if (voice->FindDialogSet(dialogSetName) == nullptr)
        voice->AddDialogSet(dialogSetName, dialogSet);
    voice->PlayDialogSet(dialogSetName);
}

// Has no skipFlag test, so voices are silenced during a skip as well.
void CcStopAllVoices::Start() {
    const Cutscene* run = CutsceneHelpers::Current();
    // A negative index must be caught before the cast below, which would turn -1 into 4294967295.
    if (run == nullptr || run->worldIndex < 0)
        return;
    EntityWorld* world = EntityWorld::Get(uint32_t(run->worldIndex));
    if (world == nullptr)
        return;
    // The voices are gathered first and stopped afterwards, so stopping one does not disturb the
    // walk over the world. The cast in the loop relies on the collection being limited to
    // CoVoiceBase.
    Array<Component*> voices(kMEMTAG_Container);
    CollectWorldComponents(*SimWorld::Of(world), CoVoiceBase::StaticType(), voices);
    for (Component* voice : voices)
        static_cast<CoVoiceBase*>(voice)->StopSpeaking(true);
}

// ---- Ducking.

float CcSetCategoryVolume::DuckSeconds() const {
    // Infinite counts as no limit, as NaN and values not above 0 do.
    return duration > 0.0f && std::isfinite(duration) ? duration * kDuckFrameTime : -1.0f;
}

void CcSetCategoryVolume::Start() {
    AudioManager* audio = AudioManager::Get();
    // Names from data never add categories to the manager's table.
    if (audio == nullptr || !audio->HasCategory(category))
        return;
    // The manager takes parallel arrays of categories and volumes; the single members are passed
    // as arrays of length 1. The id kept in duckingId is what the destructor uses to end this
    // ducking.
    audio->DuckCategories(&category, &volume, 1, DuckSeconds(), -1.0f, duckingId);
}

CcSetCategoryVolume::~CcSetCategoryVolume() {
    // A negative id means no ducking is held, as when the category was unknown. Otherwise it ends
    // here, which is what bounds a ducking without a time limit.
    if (!started || duckingId < 0)
        return;
    if (AudioManager* audio = AudioManager::Get())
        audio->StopDucking(duckingId);
}

}  // namespace Yx
