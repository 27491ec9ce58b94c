// Recording doubles of every service the game rules call: each logs its
// calls, in order, into one shared log (ServiceCalls) and answers what the
// service's least behaviour answers, the same on every run, so that two runs
// of a game compare exactly. ServiceDoubles installs the presentation and
// shell doubles a running game has (scene graph, particles, effects, audio,
// music, cutscenes, the application, the level list) and puts back what it
// replaced; the others (HUD, profile, chatter, voices, player seams ...)
// are installed by the tests that need them. The doubles of the services
// of combat and the player controllers are in
// tests/game/combat/test_combat_service_doubles.h.
//
// Header-only: the runner and the tests of later gameplay packages include
// it. Named so that it cannot be taken for a header of src/.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/data/sound_filter_data.h"
#include "audio/music_player.h"
#include "audio/sound_instance.h"
#include "core/name.h"
#include "cutscene/cutscene_manager.h"
#include "cutscene/support/bare_cutscene_manager.h"
#include "dialogue/chatter_manager.h"
#include "dialogue/dialog_set_listener.h"
#include "dialogue/dialog_sets.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "effects/effect_manager.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_player_seams.h"
#include "net/rules_level_list.h"
#include "net/session_double.h"
#include "object/entity/entity.h"
#include "profile/game_profile.h"
#include "render/particles/particle_manager.h"
#include "render/scene/scene_graph.h"
#include "ui/main_menu.h"
#include "ui/lobby_hud.h"
#include "ui/oxil_hud.h"
#include "world/hint_manager.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx::test {

// The shared call log of every double, oldest first.
inline std::vector<std::string>& ServiceCalls() {
    // A local static of an inline function is one object for the whole program, so every source
    // file that includes this header appends to the same log. It grows until a test clears it.
    static std::vector<std::string> calls;
    return calls;
}

// Appends one formatted line to the log.
inline void LogServiceCall(const char* format, ...) {
    // Holds 255 characters and the closing zero; vsnprintf cuts a longer line short instead of
    // writing past the end. Two calls that differ only beyond that point therefore log the same
    // line.
    char line[256];
    va_list args;
    va_start(args, format);
    // The arguments are not checked against the format here, so callers must match them: a float
    // is passed as a double for %g, a bool becomes an int for %d, and %s needs a non-null string.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    ServiceCalls().emplace_back(line);
}

// Turns an empty name into an empty string, so the result can go straight to %s.
inline const char* NameText(const Name& name) { return name.IsEmpty() ? "" : name.CStr(); }

// ---- Render scene graph, particles, effects.

class RecordingSceneGraph : public SceneGraph {
public:
    // The base is built from default render settings, so a test needs no settings of its own to
    // have a scene graph.
    RecordingSceneGraph() : SceneGraph(RenderSettings()) {}
    void SetAlphaFadeout(bool on) override {
        // Logged before the base runs, so anything the base logs in turn comes after the call that
        // caused it.
        LogServiceCall("SceneGraph::SetAlphaFadeout %d", on);
        SceneGraph::SetAlphaFadeout(on);
    }
    // Logged only; the base's buffer is not touched.
    void ClearSubmitBuffer(int32_t buffer) override { LogServiceCall("SceneGraph::ClearSubmitBuffer %d", buffer); }
    void SetLoadScale(float scale) override {
        LogServiceCall("SceneGraph::SetLoadScale %g", double(scale));
        SceneGraph::SetLoadScale(scale);
    }
    void SetShadowRange(float range) override {
        LogServiceCall("SceneGraph::SetShadowRange %g", double(range));
        SceneGraph::SetShadowRange(range);
    }
    void ApplyLevelRenderSettings(const PerfSettings& settings) override {
        LogServiceCall("SceneGraph::ApplyLevelRenderSettings");
        SceneGraph::ApplyLevelRenderSettings(settings);
    }
    void SetOverlayTexture(const TextureRef& texture, float strength) override {
        // The texture shows as 1 or 0 for valid or not, so two different valid textures at the
        // same strength log the same line.
        LogServiceCall("SceneGraph::SetOverlayTexture %d %g", texture.IsValid(), double(strength));
        SceneGraph::SetOverlayTexture(texture, strength);
    }
    void AddSettingsOverride(const ModifierDescriptions& perf, const ModifierDescriptions& post,
                             SettingsOverride::Handle* handle, const ModifierDescriptions& fog, float weight,
                             bool keep) override {
        // The base goes first because it fills in the handle, and the line ends with whether it
        // did. A caller that passes no handle logs 0 as well, so that 0 alone does not mean a
        // failure.
        SceneGraph::AddSettingsOverride(perf, post, handle, fog, weight, keep);
        LogServiceCall("SceneGraph::AddSettingsOverride %g -> %d", double(weight),
                       handle != nullptr && !handle->IsNull());
    }
    void RemoveSettingsOverride(SettingsOverride::Handle& handle) override {
        // Logged before the base runs, since the handle goes in by reference and the line must
        // tell its state on entry.
        LogServiceCall("SceneGraph::RemoveSettingsOverride %d", !handle.IsNull());
        SceneGraph::RemoveSettingsOverride(handle);
    }
};

class RecordingParticleManager : public ParticleManager {
public:
    void Tick(float dt) override {
        // %g drops trailing zeros: a step of 0.5 logs as "ParticleManager::Tick 0.5". It keeps six
        // significant digits, so steps that differ by less look alike in the log.
        LogServiceCall("ParticleManager::Tick %g", double(dt));
        ParticleManager::Tick(dt);
    }
    void ClearAll() override {
        LogServiceCall("ParticleManager::ClearAll");
        ParticleManager::ClearAll();
    }
};

class RecordingEffectManager : public EffectManager {
public:
    EffectHandle CreateEffect(const RsRef<Effect>& effect, const vec3& position, float scale, const quat& orientation,
                              int32_t world, Entity* owner, int32_t kindMask, float durationScale,
                              bool start) override {
        // A reference without a name logs an empty one, because a null pointer must not reach %s.
        // Position, scale and owner are left out of the line.
        LogServiceCall("EffectManager::CreateEffect %s %d", effect.GetName() != nullptr ? effect.GetName() : "", world);
        // Checked after the log line, so the request is still recorded, and before the base, so no
        // effect is made.
        if (nullHandles)
            return EffectHandle();
        return EffectManager::CreateEffect(effect, position, scale, orientation, world, owner, kindMask, durationScale,
                                           start);
    }
    // Set: every effect answers the null handle, as one without events does.
    bool nullHandles = false;
    void DestroyEffect(const EffectHandle& handle, EffectEnd end) override {
        // The way of ending is logged as its enum number; the handle is not logged.
        LogServiceCall("EffectManager::DestroyEffect %d", int(end));
        EffectManager::DestroyEffect(handle, end);
    }
    void Tick(float dt, int32_t world) override {
        LogServiceCall("EffectManager::Tick %g %d", double(dt), world);
        EffectManager::Tick(dt, world);
    }
    void DisableAndClear() override {
        LogServiceCall("EffectManager::DisableAndClear");
        EffectManager::DisableAndClear();
    }
};

// ---- Audio and music.

class RecordingAudioManager : public AudioManager {
public:
    // Logged only, so sounds the base holds are not stopped by this call.
    void StopAllSounds(bool keepMusic) override { LogServiceCall("AudioManager::StopAllSounds %d", keepMusic); }
    SoundHandle PlaySound(const SoundCue& cue) override {
        // Only the cue's name is logged; the handle returned is the base's own answer.
        LogServiceCall("AudioManager::PlaySound %s", NameText(cue.name));
        return AudioManager::PlaySound(cue);
    }
    SoundHandle PlaySound3D(const vec3& position, const SoundCue& cue) override {
        LogServiceCall("AudioManager::PlaySound3D %s", NameText(cue.name));
        return AudioManager::PlaySound3D(position, cue);
    }
    void DuckCategories(const char* const* categories, const float* volumes, const float* fadeTimes, uint32_t count,
                        int32_t& id) override {
        // The base goes first because it hands out the id through the reference, and the log line
        // needs that id.
        AudioManager::DuckCategories(categories, volumes, fadeTimes, count, id);
        LogServiceCall("AudioManager::DuckCategories %u -> %d", count, id);
        // One indented line per category follows the header line, so ducking two categories adds
        // three lines in all. The three arrays run in parallel and must each hold count entries.
        for (uint32_t i = 0; i < count; ++i)
            LogServiceCall("  duck %s %g %g", categories[i], double(volumes[i]), double(fadeTimes[i]));
    }
    void StopDucking(int32_t id) override {
        LogServiceCall("AudioManager::StopDucking %d", id);
        AudioManager::StopDucking(id);
    }
    bool LoadSoundGroup(const Name& group) override {
        // The line tells that the group was asked for, not whether it loaded; the result goes back
        // to the caller alone.
        LogServiceCall("AudioManager::LoadSoundGroup %s", NameText(group));
        return AudioManager::LoadSoundGroup(group);
    }
    void ReleaseSoundGroup(const Name& group, float delay) override {
        LogServiceCall("AudioManager::ReleaseSoundGroup %s %g", NameText(group), double(delay));
        AudioManager::ReleaseSoundGroup(group, delay);
    }
    void ApplyDistanceFilters(const SoundFilterData& filter, const vec3& source, const vec3& listener) override {
        // None of the arguments are logged and the base is not called, so the filter has no effect
        // under this double.
        LogServiceCall("AudioManager::ApplyDistanceFilters");
    }
    void SetHighpassTarget(float strength, float cutoff, float attack, float release) override {
        // Attack and release reach the base but not the log; a test that checks those two can't do
        // so from the line.
        LogServiceCall("AudioManager::SetHighpassTarget %g %g", double(strength), double(cutoff));
        AudioManager::SetHighpassTarget(strength, cutoff, attack, release);
    }
};

// Stands in for a started sound. Its calls are logged and go no further, so a test can follow what
// a caller does with a sound without anything being played.
class RecordingSoundInstance : public SoundInstance {
public:
    void SetParameter(int32_t index, float value) override {
        LogServiceCall("SoundInstance::SetParameter %d %g", index, double(value));
    }
    void KeyOffOrStop(int32_t index) override { LogServiceCall("SoundInstance::KeyOffOrStop %d", index); }
    void Set3DPosition(const vec3& position) override {
        LogServiceCall("SoundInstance::Set3DPosition");
        // The log line carries no coordinates, so the position itself is kept here for a test to
        // compare.
        positions.push_back(position);
    }
    void Stop() override { LogServiceCall("SoundInstance::Stop"); }
    void StopNow() override { LogServiceCall("SoundInstance::StopNow"); }
    // Every position set, in order.
    std::vector<vec3> positions;
};

// Sounds that start: each PlaySound3D answers a recording instance.
class PlayingAudioManager : public RecordingAudioManager {
public:
    SoundHandle PlaySound3D(const vec3& position, const SoundCue& cue) override {
        // Logs the same text as the parent but does not call it, which would add a second line for
        // the one request.
        LogServiceCall("AudioManager::PlaySound3D %s", NameText(cue.name));
        // The request stays in the log, but the caller gets the null handle and no instance is
        // added to sounds.
        if (silent)
            return SoundHandle();
        sounds.push_back(std::make_unique<RecordingSoundInstance>());
        // The slot array holds a bare pointer while sounds owns the instance. Because sounds
        // stores unique_ptrs, the instance keeps its address when the vector grows, and earlier
        // handles go on finding theirs.
        return MakeSoundHandle(slots.Add(sounds.back().get()));
    }
    bool silent = false;
    SlotArray<SoundInstance> slots;
    // In order of starting, so sounds.back() is the latest. Taking an entry out frees an instance
    // that its slot still points to.
    std::vector<std::unique_ptr<RecordingSoundInstance>> sounds;
};

// Installed in the process's place while it lives.
class RecordingMusicPlayer : public MusicPlayer {
public:
    // Keeps the player it replaced and puts it back when destroyed. Two of these alive at once
    // must therefore be destroyed in reverse order, or the wrong one is left installed.
    RecordingMusicPlayer() : m_previous(MusicPlayer::Install(this)) {}
    ~RecordingMusicPlayer() override { MusicPlayer::Install(m_previous); }
    void SetCurrent(const MusicSetRef& set, bool ambient) override {
        LogServiceCall("MusicPlayer::SetCurrent %s", set.GetName() != nullptr ? set.GetName() : "");
        MusicPlayer::SetCurrent(set, ambient);
    }
    Name GotoState(const Name& state, bool immediate) override {
        LogServiceCall("MusicPlayer::GotoState %s", state.CStr());
        return MusicPlayer::GotoState(state, immediate);
    }
    bool RequestState(const char* state) override {
        // The line shows the state asked for, whether or not the base accepts it; a null state
        // logs as empty.
        LogServiceCall("MusicPlayer::RequestState %s", state != nullptr ? state : "");
        return MusicPlayer::RequestState(state);
    }

private:
    MusicPlayer* m_previous;
};

// ---- Dialogue.

class RecordingChatterManager : public ChatterManager {
public:
    // Events are taken at once: no event type starts in its delay.
    RecordingChatterManager() {
        for (int32_t& countdown : eventCountdown)
            countdown = 0;
    }
    bool LoadTable(const ChatterRef& table) override {
        LogServiceCall("ChatterManager::Load");
        return ChatterManager::LoadTable(table);
    }
    void Tick(float dt) override {
        // Adds up the pending counts before the base ticks, so the line tells how much was waiting
        // on entry: counts of 2, 0 and 1 log as 3.
        LogServiceCall("ChatterManager::Tick %u", PendingCount(0) + PendingCount(1) + PendingCount(2));
        ChatterManager::Tick(dt);
    }
    bool QueuePairEvent(int32_t type, Entity* first, Entity* second, int32_t value) override {
        // Remembered before the base decides, so both are set for an event it refuses as well.
        lastFirst = first;
        lastSecond = second;
        const bool queued = ChatterManager::QueuePairEvent(type, first, second, value);
        // Written after the base call because the line ends with its result: 1 when the event was
        // queued, 0 when not.
        LogServiceCall("ChatterManager::QueueEvent %d %d -> %d", type, value, queued);
        return queued;
    }
    // The entities of the last event reported.
    Entity* lastFirst = nullptr;
    // Neither pointer is owned or cleared here, so both must be read while the entities still
    // exist.
    Entity* lastSecond = nullptr;
};

// A dialog-sets resource of the named sets, one line each, held by the
// resource system (which frees it at shut-down).
inline RsRef<DialogSets> MakeDialogSets(std::initializer_list<const char*> names) {
    Rs_Descriptor& descriptor = DialogSets::StaticRsDescriptor();
    // The type's own manager makes the object, as the resource system is to hold and free it; the
    // cast is good because the descriptor is that of DialogSets.
    auto* sets = static_cast<DialogSets*>(descriptor.manager->CreateObject(descriptor));
    // One set with a single default line is filled in once and stored under each name, so the sets
    // differ by name alone.
    DialogSet set;
    set.lines.Resize(1);
    for (const char* name : names)
        sets->dialogSets.Set(Name::Intern(name), set);
    // From here on the resource system holds the object. A negative row means it was not added,
    // and the caller then gets a null reference.
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&descriptor, sets);
    return row >= 0 ? RsRef<DialogSets>(RsRefFromRow(uint32_t(row))) : RsRef<DialogSets>();
}

// Writes the name of a completed set to the log, so a test can see where the completion falls
// among the other services' calls.
class RecordingDialogSetListener : public DialogSetCompletedListener {
public:
    void OnDialogSetCompleted(const Name& set) override {
        LogServiceCall("DialogSetCompletedListener::OnDialogSetCompleted %s", NameText(set));
    }
};

// ---- User interface.

class RecordingOxilHud : public OxilHud {
public:
    explicit RecordingOxilHud(Entity* owner = nullptr) : OxilHud(owner) {}
    void SetFormattedLineCode(LineCode lineCode, const WString& suffix, bool immediate) override {
        // Logged without going to the base. The UTF-8 copy of the suffix is a temporary that lives
        // until the end of this statement, which is long enough for the pointer taken from it.
        LogServiceCall("Hud::SetFormattedLineCode %s %s %d", lineCode.GetName(), suffix.ToUtf8().CStr(), immediate);
    }
    void ClearLineCodeSlots() override { LogServiceCall("Hud::ClearLineCodeSlots"); }
    void SetDebugTextLine(const char* text, int32_t priority, bool autoDuration, float duration) override {
        // A null text logs as empty, and the line is not passed on to the base.
        LogServiceCall("Hud::SetDebugTextLine %s %d %d %g", text != nullptr ? text : "", priority, autoDuration,
                       double(duration));
    }
    void SetState(int32_t state) override {
        // This call and those below it go on to the real HUD, so its state changes as it would in
        // a game.
        LogServiceCall("OxilHud::SetState %d", state);
        OxilHud::SetState(state);
    }
    void SetMissionObjective(int32_t lineCode, float duration) override {
        LogServiceCall("OxilHud::SetMissionObjective %d %g", lineCode, double(duration));
        OxilHud::SetMissionObjective(lineCode, duration);
    }
    void SetMissionTimer(float seconds, bool paused) override {
        LogServiceCall("OxilHud::SetMissionTimer %g %d", double(seconds), paused);
        OxilHud::SetMissionTimer(seconds, paused);
    }
    void SetWave(uint32_t current, uint32_t count, bool showLastWave) override {
        // Wave 2 of 5 without the last-wave sign logs as "OxilHud::SetWave 2 5 0".
        LogServiceCall("OxilHud::SetWave %u %u %d", current, count, showLastWave);
        OxilHud::SetWave(current, count, showLastWave);
    }
    void SetWaveComplete() override {
        LogServiceCall("OxilHud::SetWaveComplete");
        OxilHud::SetWaveComplete();
    }
    void ShowPostMission() override {
        LogServiceCall("OxilHud::ShowPostMission");
        OxilHud::ShowPostMission();
    }
    void ShowLootGet(int32_t icon) override {
        LogServiceCall("OxilHud::ShowLootGet %d", icon);
        OxilHud::ShowLootGet(icon);
    }
    void ShowReticleDamage() override {
        LogServiceCall("OxilHud::ShowReticleDamage");
        OxilHud::ShowReticleDamage();
    }
    int32_t AddStatusSlot(const vec3& position) override {
        // The base picks the slot, so it has to run before the line can name it.
        const int32_t slot = OxilHud::AddStatusSlot(position);
        LogServiceCall("OxilHud::AddStatusSlot -> %d", slot);
        return slot;
    }
    void ClearStatusSlot(int32_t index) override {
        LogServiceCall("OxilHud::ClearStatusSlot %d", index);
        OxilHud::ClearStatusSlot(index);
    }
    void SetNeedleJammed(bool jammed) override {
        LogServiceCall("OxilHud::SetNeedleJammed %d", jammed);
        OxilHud::SetNeedleJammed(jammed);
    }
};

class RecordingLobbyHud : public LobbyHud {
public:
    // This answer and the two after it describe a lobby without usable slots: size 0, no slot
    // valid, and -1 for the slot of any key.
    int32_t GetItemSlotSize(int32_t) const override { return 0; }
    bool IsSlotValid(int32_t) const override { return false; }
    int32_t GetKeySlot(int32_t) const override { return -1; }
    // The flag is not logged, so calls that differ only in it give the same line.
    void SetCurrentSlot(int32_t slot, bool flag) override { LogServiceCall("LobbyHud::SetCurrentSlot %d", slot); }
    void UpdateVisibility() override { LogServiceCall("LobbyHud::UpdateVisibility"); }
    void SetShown(bool shown) override {
        // The one call in this class that also reaches the base, so the base's own shown state
        // stays in step.
        LogServiceCall("LobbyHud::SetShown %d", shown);
        LobbyHud::SetShown(shown);
    }
    void SetInteractionPrompt(const char* prompt) override {
        LogServiceCall("LobbyHud::SetInteractionPrompt %s", prompt != nullptr ? prompt : "");
    }
    void ClearInteractionPrompt() override { LogServiceCall("LobbyHud::ClearInteractionPrompt"); }
    void SendReadyToDeploy() override { LogServiceCall("LobbyHud::SendReadyToDeploy"); }
    void ShowMissionProjection(int32_t map, int32_t mission) override {
        LogServiceCall("LobbyHud::ShowMissionProjection %d %d", map, mission);
    }
    void RefreshSlot(int32_t screenIndex, bool flag) override {
        LogServiceCall("LobbyHud::RefreshSlot %d %d", screenIndex, flag);
    }
    void SetLobbyStation(int32_t station) override { LogServiceCall("LobbyHud::SetLobbyStation %d", station); }
    void ReleaseLobbyStation(int32_t station) override { LogServiceCall("LobbyHud::ReleaseLobbyStation %d", station); }
};

// The lobby's side of the lobby HUD's calls, installed while it lives.
class RecordingLobbyHudRules : public LobbyHudRules {
public:
    // The rules that were installed are kept and put back by the destructor, so instances must end
    // in the reverse of the order in which they began.
    RecordingLobbyHudRules() : m_previous(SetLobbyHudRules(this)) {}
    ~RecordingLobbyHudRules() override { SetLobbyHudRules(m_previous); }
    void SetBattleStationMode(bool on) override { LogServiceCall("Lobby::SetBattleStationMode %d", on); }
    void StartCommanderSpeech() override { LogServiceCall("Lobby::StartCommanderSpeech"); }
    void StopCommanderSpeech() override { LogServiceCall("Lobby::StopCommanderSpeech"); }
    void SetControlLock(bool locked) override { LogServiceCall("Lobby::SetControlLock %d", locked); }
    void FaceMech() override { LogServiceCall("Lobby::FaceMech"); }
    void ClearForceFlag() override { LogServiceCall("Lobby::ClearForceFlag"); }
    void ForcePosition(int32_t player, const char* locator) override {
        // A null locator logs as an empty name at the end of the line; the player is not moved.
        LogServiceCall("Lobby::ForcePosition %d %s", player, locator != nullptr ? locator : "");
    }

private:
    LobbyHudRules* m_previous;
};

// A main menu without a screen behind it: tests set its three public fields to choose what it
// answers, and Show and Hide change the shown flag as well as the log.
class RecordingMainMenu : public MainMenu {
public:
    RecordingMainMenu() : m_previous(MainMenu::Set(this)) {}
    ~RecordingMainMenu() override { MainMenu::Set(m_previous); }
    // The three queries are not logged, so asking them any number of times leaves the log as it
    // was.
    int32_t Screen() const override { return screen; }
    bool IsShown() const override { return shown; }
    bool IsModalDialogOpen() const override { return modalOpen; }
    void Show() override {
        LogServiceCall("MainMenu::Show");
        // Kept so that IsShown agrees with the last Show or Hide.
        shown = true;
    }
    void Hide() override {
        LogServiceCall("MainMenu::Hide");
        shown = false;
    }
    int32_t screen = 0;
    bool shown = false;
    // Nothing in this class changes it; a test opens and closes the dialog by setting it.
    bool modalOpen = false;

private:
    MainMenu* m_previous;
};

// ---- Networking: a session whose manager's operations are logged.

class RecordingSession : public SessionDouble {
public:
    using SessionDouble::SessionDouble;
    void RecordMatchResult(int32_t code) override {
        // The code is logged and then handed to the session double, which still keeps its own
        // record.
        LogServiceCall("GameSession::RecordMatchResult %d", code);
        SessionDouble::RecordMatchResult(code);
    }
    // Logged only; nothing is sent, and the same holds for a pause request.
    void SendPlayerMessages(int32_t kind) override { LogServiceCall("GameSession::SendPlayerMessages %d", kind); }
    void RequestPause() override { LogServiceCall("GameSession::RequestPause"); }
    void SendMessage(NetMessage* message) override {
        // The message is reduced to its id, channel and relay index, all read before it is deleted
        // below.
        LogServiceCall("GameSession::SendMessage %d %d %d", message->Id(), message->Channel(),
                       int(message->RelayIndex()));
        // Sending takes ownership, so the message must come from new and the sender must not touch
        // it afterwards.
        delete message;
    }
    void EndMatch(int32_t code) override {
        LogServiceCall("GameSession::EndMatch %d", code);
        SessionDouble::EndMatch(code);
    }
    // This answer and the two after it come straight from the fields below, so a test can change
    // them in the middle of a game.
    int32_t NetworkSessionState() const override { return networkState; }
    bool ReturnsThroughLoadingScreen() const override { return returnsThroughLoadingScreen; }
    int32_t LocalPlayerIndex() const override { return localPlayer; }
    // -1: no network session.
    int32_t networkState = -1;
    // Player 0 hosts.
    int32_t localPlayer = 0;
    // Off by default; a test turns it on to take the other way back.
    bool returnsThroughLoadingScreen = false;
};

// ---- Cutscenes.

// The real manager with its calls logged; references to cutscenes the
// resource system does not hold are made bare.
class RecordingCutsceneManager : public BareCutsceneManager {
public:
    CutsceneRef* CreateCutsceneRef(const RsRefBase& cutscene, bool request = false) override {
        LogServiceCall("CutsceneManager::CreateCutsceneRef");
        return BareCutsceneManager::CreateCutsceneRef(cutscene, request);
    }
    void PlayCutscene(CutsceneRef& cutscene, bool skipNextFrame = false) override {
        LogServiceCall("CutsceneManager::PlayCutscene");
        // Names CutsceneManager itself and not the direct base, while CreateCutsceneRef above goes
        // through BareCutsceneManager, which makes the bare references.
        CutsceneManager::PlayCutscene(cutscene, skipNextFrame);
    }
    void FinishCutscene(CutsceneRef* cutscene, bool tell) override {
        // Only the tell flag is logged, so the line does not say which cutscene was finished.
        LogServiceCall("CutsceneManager::FinishCutscene %d", tell);
        CutsceneManager::FinishCutscene(cutscene, tell);
    }
    void StopAllCutscenes(bool tell) override {
        LogServiceCall("CutsceneManager::StopAllCutscenes %d", tell);
        CutsceneManager::StopAllCutscenes(tell);
    }
    // The flag can make the answer true without a cutscene, but can't hide one that the real
    // manager is playing.
    bool IsCutscenePlaying() const override { return playing || CutsceneManager::IsCutscenePlaying(); }
    // Has the plain function form that a manager factory needs. Each call makes a new manager
    // whose playing flag is off, while the log is shared by all of them.
    static CutsceneManager* Make() { return new RecordingCutsceneManager; }
    bool playing = false;
};

// Answers the cutscenes' questions about respawning from two fields a test sets; no entity is
// respawned here.
class RecordingActorRespawn : public CutsceneGameServices {
public:
    bool IsRegisteredForRespawn(const Entity& entity) const override {
        LogServiceCall("Rules::IsRegisteredForRespawn");
        return awaiting != nullptr;
    }
    bool IsAwaitingRespawn(const Entity& entity) const override {
        LogServiceCall("Rules::IsAwaitingRespawn");
        return awaiting != nullptr;
    }
    Entity* RespawnNow(Entity& entity) override {
        LogServiceCall("Rules::RespawnNow");
        // Gives back the test's replacement whichever entity is passed, and null when none was
        // set.
        return replacement;
    }
    // Looked at only for being set or null: while it is set, both queries answer true.
    const Entity* awaiting = nullptr;
    Entity* replacement = nullptr;
};

// ---- World.

class RecordingTriggerListener : public ITriggerVolumeListener {
public:
    void OnTriggerVolumeChanged(CoTriggerVolume& volume, const Array<TrackedEntry>& entered,
                                const Array<TrackedEntry>& exited) override {
        // Logs how many entities came and went, not which: one entity entering gives
        // "ITriggerVolumeListener 1 0".
        LogServiceCall("ITriggerVolumeListener %u %u", entered.Count(), exited.Count());
    }
};

// The real hint manager with its updates logged; the step is left out of the line, so updates of
// any length look the same.
class RecordingHintManager : public HintManager {
public:
    void Update(float dt) override {
        LogServiceCall("HintManager::Update");
        HintManager::Update(dt);
    }
};

// ---- Profile.

class RecordingGameProfile : public GameProfile {
public:
    // Becomes the local profile while it lives and puts the earlier one back at its end;
    // overlapping instances must be destroyed in reverse order.
    RecordingGameProfile() : m_previous(GameProfile::SetLocal(this)) {}
    ~RecordingGameProfile() override { GameProfile::SetLocal(m_previous); }
    bool LoadSaveGame(const char* name, String& text) override {
        LogServiceCall("GameProfile::LoadSaveGame %s", name != nullptr ? name : "");
        // No save is ever found, and the text is left as the caller passed it.
        return false;
    }
    void ApplyOptions() override { LogServiceCall("GameProfile::ApplyOptions"); }
    void SaveOptions() override { LogServiceCall("GameProfile::SaveOptions"); }
    void SaveAll() override { LogServiceCall("GameProfile::SaveAll"); }
    bool UnlockAchievement(int32_t index) override {
        LogServiceCall("GameProfile::UnlockAchievement %d", index);
        // Reports success for any index, including one unlocked before; repeated unlocks show up
        // as repeated lines.
        return true;
    }
    // Points into this object, so the pointer must not be used after the profile double is gone.
    ExtendedOxilProfileData* Extended() override { return &extended; }
    void RecordRegimentSquad(const SetupData& setup, bool reset, uint64_t localPlatformId) override {
        // The cast makes the 64-bit id fit %llu on platforms where uint64_t is a different type
        // from unsigned long long.
        LogServiceCall("GameProfile::RecordRegimentSquad %u %d %llu", setup.PlayerCount(), reset,
                       static_cast<unsigned long long>(localPlatformId));
    }
    void RefreshRegiment(bool won) override { LogServiceCall("GameProfile::RefreshRegiment %d", won); }
    void SetCurrentLoadout(const Loadout& loadout) override {
        // The chassis stands for the whole loadout in the log; the loadout is not stored, so it
        // can't be read back from here.
        LogServiceCall("GameProfile::SetCurrentLoadout %d", loadout.chassisID);
    }
    ExtendedOxilProfileData extended;

private:
    GameProfile* m_previous;
};

// Takes the tracker's place while it lives and accepts every progress report; values are logged
// but not added up.
class RecordingAchievementTracker : public OxilAchievementTracker {
public:
    RecordingAchievementTracker() : m_previous(OxilAchievementTracker::Set(this)) {}
    ~RecordingAchievementTracker() override { OxilAchievementTracker::Set(m_previous); }
    bool UpdateProgress(int32_t achievement, float value) override {
        LogServiceCall("OxilAchievementTracker::UpdateProgress %d %g", achievement, double(value));
        return true;
    }

private:
    OxilAchievementTracker* m_previous;
};

// ---- The rules' own seams: the application, the level list, the players.

class RecordingRulesApplication : public RulesApplication {
public:
    // Not logged, so the number of times a game asks leaves no mark on the log.
    bool ShouldPauseGame() override { return pauseWanted; }
    void ShowLoadingScreen(bool show) override { LogServiceCall("App::ShowLoadingScreen %d", show); }
    bool DisplayModalDialog(const char* title, const char* text, int32_t mode, RulesDialogCallback callback,
                            int32_t userValue) override {
        LogServiceCall("App::DisplayModalDialog %s %s %d", title != nullptr ? title : "", text != nullptr ? text : "",
                       mode);
        // There is room for one waiting dialog: a second one shown before an answer replaces the
        // first one's callback and user value.
        m_callback = callback;
        m_userValue = userValue;
        return true;
    }
    // Answers the last dialog shown, as its player would; false without one
    // waiting for an answer.
    bool AnswerDialog(int32_t answer) {
        RulesDialogCallback callback = m_callback;
        // Cleared before the callback runs, because the callback may show another dialog; clearing
        // afterwards would wipe the new one's callback. It also makes a second answer to the same
        // dialog return false.
        m_callback = nullptr;
        if (callback == nullptr)
            return false;
        callback(answer, m_userValue);
        return true;
    }
    int32_t CreateTextLabel(const Font*, const float*) override {
        LogServiceCall("App::CreateTextLabel");
        // Labels are numbered 0, 1, 2 and so on in order of creation, so their numbers are the
        // same on every run.
        return m_labels++;
    }
    void SetTextLabel(int32_t label, const char* text, float x, float y) override {
        LogServiceCall("App::SetTextLabel %d %s", label, text != nullptr ? text : "");
    }
    void DeleteAllPanels() override {
        LogServiceCall("App::DeleteAllPanels");
        // Numbering starts again at 0, so a label number from before this call may later stand for
        // a new label.
        m_labels = 0;
    }
    bool pauseWanted = false;

private:
    RulesDialogCallback m_callback = nullptr;
    int32_t m_userValue = 0;
    int32_t m_labels = 0;
};

// One level: mapId's path is levelPath; no missions or vignettes.
class RecordingLevelList : public RulesLevelList {
public:
    String LevelPath(int32_t mapId, int32_t missionId) const override {
        LogServiceCall("LevelList::LevelPath %d %d", mapId, missionId);
        // The parameter hides the field of the same name, hence this->. Another map gets an empty
        // path, and the mission is logged but does not affect the answer.
        return mapId == this->mapId ? String(levelPath.c_str()) : String();
    }
    int32_t mapId = 1;
    // Empty until a test sets it; map 1 then has an empty path too.
    std::string levelPath;
};

// Logs the calls on players and cameras that the rules make through the seams. It does not install
// itself, so a test has to do that and put the earlier seams back.
class RecordingPlayerSeams : public RulesPlayerSeams {
public:
    void ForceMovingState(Entity& player) override {
        LogServiceCall("PlayerSeams::ForceMovingState %s", NameText(player.GetName()));
    }
    bool AddCameraEntry(Entity& player) override {
        LogServiceCall("PlayerSeams::AddCameraEntry %s", NameText(player.GetName()));
        // Tells the caller that no camera entry was added, whichever player it asks for.
        return false;
    }
    void ClearCameras() override { LogServiceCall("PlayerSeams::ClearCameras"); }
    void SnapCameraToTarget(const Entity& player) override {
        LogServiceCall("PlayerSeams::SnapCameraToTarget %s", NameText(player.GetName()));
    }
};

// The doubles a running game has, installed while this lives (the scene
// graph, particles, effects and audio register as the process's own when
// none is there; the others through their slots).
class ServiceDoubles {
public:
    // The doubles are declared before the saved pointers and so are built before these
    // initialisers take their addresses. The scene graph, particles, effects, audio and music have
    // by then been through their own constructors.
    ServiceDoubles()
        : m_previousApplication(SetRulesApplication(&application)),
          m_previousLevels(SetRulesLevelList(&levels)),
          m_previousCutscenes(SetCutsceneManagerFactory(&RecordingCutsceneManager::Make)) {}
    ~ServiceDoubles() {
        // Undoes the constructor in reverse order. The body runs before the members are destroyed,
        // so no slot is left pointing at a double that is already gone.
        SetCutsceneManagerFactory(m_previousCutscenes);
        SetRulesLevelList(m_previousLevels);
        SetRulesApplication(m_previousApplication);
    }
    ServiceDoubles(const ServiceDoubles&) = delete;
    ServiceDoubles& operator=(const ServiceDoubles&) = delete;

    // Members are built from here downwards and destroyed from the bottom up, so the scene graph
    // is there before the particles and effects and outlasts them.
    RecordingSceneGraph scene;
    RecordingParticleManager particles;
    RecordingEffectManager effects;
    // Present unless a game runs with audio off (the runner's profile).
    std::optional<RecordingAudioManager> audio{std::in_place};
    // Installs itself when built and restores the earlier player when destroyed, which is why the
    // constructor and destructor above don't mention it.
    RecordingMusicPlayer music;
    RecordingRulesApplication application;
    RecordingLevelList levels;

private:
    // What the three slots held before; null is kept and put back like any other value.
    RulesApplication* m_previousApplication;
    const RulesLevelList* m_previousLevels;
    CutsceneManagerFactory m_previousCutscenes;
};

}  // namespace Yx::test
