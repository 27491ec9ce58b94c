// Cutscene mode: what the game stops and hides while a camera command
// holds the view, and what comes back when the run ends.
//
// Lock-step: the climate's paused flag is simulation state and changes on
// every peer alike (each enters at the same command of the same tick); the
// shadow range, the letterbox, the HUDs and the dialogue flag are
// presentation.
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "dialogue/co_voice.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/scene/render_target_set.h"
#include "render/scene/scene_graph.h"
#include "world/climate/climate_manager.h"

namespace Yx {

namespace {

constexpr float kCutsceneShadowRange = 0.1f;
// Appended to the sync trace's current line: the text, a space, a line feed.
constexpr char kCutsceneModeTrace[] = "IN CUTSCENE MODE!!!!!! :O!!!! \n";

}  // namespace

bool CutsceneHelpers::EnterMode(bool multiplayer) {
    const bool first = m_modeCount++ == 0;
    if (ClimateManager* climate = ClimateManager::Get()) {
        if (first) {
            m_savedTimePaused = climate->paused;
            m_savedAmbientMusic = climate->AmbientMusicEnabled();
        }
        climate->paused = true;
        climate->EnableAmbientMusic(false);
        climate->randomEffectOverrideOn = true;
        climate->randomEffectOverride = EffectRef();
    }
    if (!multiplayer)
        singlePlayerCutscene = true;
    return first;
}

bool CutsceneHelpers::LeaveMode() {
    if (m_modeCount <= 0)
        return false;
    const bool last = --m_modeCount == 0;
    if (ClimateManager* climate = ClimateManager::Get()) {
        climate->precipitationOverrideOn = false;
        climate->precipitationOverride = EffectRef();
        climate->randomEffectOverrideOn = false;
        climate->randomEffectOverride = EffectRef();
        if (last) {
            climate->paused = m_savedTimePaused;
            climate->EnableAmbientMusic(m_savedAmbientMusic);
        }
    }
    if (last)
        singlePlayerCutscene = false;
    return last;
}

void Cutscene::EnterCutsceneMode() {
    if (inCutsceneMode)
        return;
    inCutsceneMode = true;
    UpdateSkippable();
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    CutsceneGameServices& game = GetCutsceneGameServices();
    helpers.EnterMode(game.IsMultiplayer());
    if (SyncTraceSink* trace = GetSyncTraceSink()) {
        trace->Append(kCutsceneModeTrace, uint32_t(sizeof(kCutsceneModeTrace) - 1));
    }
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetShadowRange(kCutsceneShadowRange);
    Array<Entity*> players;
    game.PlayerEntities(players);
    for (Entity* player : players) {
        game.SetCutsceneRunning(*player, true);
        if (detachPlayer) {
            helpers.DetachFromScene(nullptr, *player);
            if (CoTransform* transform = player->GetCoTransform())
                transform->SetParent(nullptr);
        } else if (!nonActorTypes.IsEmpty()) {
            helpers.DetachFromScene(nullptr, *player);
        }
        if (shutPlayerUp)
            if (CoVoice* voice = player->GetComponent<CoVoice>())
                voice->StopSpeaking();
    }
    helpers.OnEnterCutsceneMode(*this);
    if (!nonActorTypes.IsEmpty())
        helpers.CollectNonActors(*this, nonActorTypes, hiddenNonActors);
    game.PrepareOverrideCamera(!letterbox);
    if (!soundGroup.IsEmpty()) {
        // Blocks this machine's tick while its audio loads (bounded by the
        // audio manager); no simulation state depends on the outcome.
        GetCutsceneWaits().waitForSoundGroup(soundGroup);
    }
}

void Cutscene::LeaveCutsceneMode() {
    inCutsceneMode = false;
    CutsceneHelpers& helpers = CutsceneHelpers::Instance();
    CutsceneGameServices& game = GetCutsceneGameServices();
    if (RenderTargetSet* targets = RenderTargetSet::Get())
        targets->SetLetterbox(false);
    Array<Entity*> players;
    game.PlayerEntities(players);
    for (Entity* player : players)
        game.SetCutsceneRunning(*player, false);
    // The shadow range comes back when the last overlapping run leaves.
    if (helpers.LeaveMode())
        if (SceneGraph* scene = SceneGraph::Get())
            scene->SetShadowRange(1.0f);
    for (EntityRef& handle : hiddenNonActors) {
        Entity* entity = handle.Get();
        if (entity != nullptr && !entity->IsDestroyed())
            helpers.Unhide(*entity);
    }
    hiddenNonActors.Clear();
    if (snapCamerasOnCleanUp)
        game.SnapPlayerCameras();
    game.ReleaseOverrideCamera();
}

}  // namespace Yx
