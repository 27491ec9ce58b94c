// GameRules: saved games and checkpoints. A saved game is a text of the
// engine's text data: the SaveGameData header, the root mission and the
// checkpoint record (WriteState), then the subclass's extra state. The rules
// keep two such texts (the checkpoint text and the checkpoint record) and
// rebuild the running game from either; the profile stores named ones.
//
// Lock-step: a saved game is the local player's place, so a restore cannot
// be made alike on several peers; in a game of several players nothing is
// saved and nothing restored.
#include <cmath>

#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "effects/effect_manager.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/rules_application.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/saved_game_text.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "physics/world/kit_physics_world.h"
#include "profile/data/game_options.h"
#include "profile/data/record_text.h"
#include "profile/game_profile.h"
#include "profile/save_storage.h"
#include "render/particles/particle_manager.h"
#include "render/scene/scene_graph.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_records.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "world/climate/climate_manager.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"
#include "world/triggers/co_scope_trigger.h"

namespace Yx {

namespace {

// Only the attributes flagged for saved games are written.
constexpr uint32_t kSavedGameMask = kATTR_Write;
// WriteState writes the record under this name and ReadMissionTree asks for it by the same name.
// If the two differ, the read fails and the restored record is empty.
constexpr const char kCheckpointRecordName[] = "Checkpoint";
// ReadState makes a new domain of this name for the root mission of each restore.
constexpr const char kGameMissionDomain[] = "GameMission";

// Forces the Game world's scope triggers out (those with a loaded scope
// whose shape does not hold position) or in (those without one whose shape
// holds it).
void NotifyScopeTriggers(Entity& player, const vec3& position, bool entering) {
    Array<CoScopeTrigger*> triggers;
    CollectScopeTriggers(triggers);
    TrackedEntry entry;
    entry.entity.Set(&player);
    for (CoScopeTrigger* trigger : triggers) {
        const bool loaded = trigger->GetLoadedScope() != nullptr;
        // With entering true, only a trigger that holds position and has no loaded scope gets past
        // this test. With entering false, only one that does not hold it and has a loaded scope
        // does. Triggers already in the wanted state are left alone, so a pass changes nothing
        // when repeated.
        if (trigger->Contains(position) != entering || loaded == entering)
            continue;
        if (entering)
            trigger->ForceEnter(entry);
        else
            trigger->ForceExit(entry);
    }
}

// The SaveGameData record that starts a saved game; false (logged) when it
// does not read as one or its place is not finite.
bool ReadHeader(TextInputDataStream& in, SaveGameData& header) {
    // ReadObject gets the pointer by reference and may leave it on an object other than header.
    // Such an object belongs to this function and is deleted. The read then counts as failed,
    // because header itself was not filled.
    SaveGameData* read = &header;
    const bool ok = ReadObject(in, read);
    if (read != &header)
        delete read;
    if (!ok || read != &header) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: the saved game's header does not read; nothing restored");
        return false;
    }
    // The position later centres the tiles and places the new player, so a NaN or infinity has to
    // stop here, before the restore has torn anything down.
    if (!IsFinite(header.playerPosition) || !IsFinite(header.playerOrientation)) {
        Trace::Printf(TT_Gameplay, TL_Error, "GameRules: the saved player place is not finite; nothing restored");
        return false;
    }
    return true;
}

// The mission tree into root, then the checkpoint record (empty when
// absent or unreadable).
void ReadMissionTree(TextInputDataStream& stream, Mission& root, Checkpoint& record) {
    // The object pointer starts at root, so the tree is read into the mission the caller already
    // owns. A failure is only logged: the caller goes on with whatever root then holds.
    RTTIObject* object = &root;
    if (!ReadObject(stream, object, &Mission::StaticType()))
        Trace::Printf(TT_Gameplay, TL_Error,
                      "GameRules: the saved mission tree does not read; its root keeps defaults");
    // ReadState passes the live m_checkpointRecord, so it is reset first; otherwise a text without
    // a record would leave the previous game's one in place. The second reset below drops the
    // fields a failed read may have filled.
    record = Checkpoint();
    if (!stream.IsExhausted() && !stream.HasError() &&
        !ReadRecordOfType(stream, &record, Checkpoint::GetAttributeList(), kCheckpointRecordName))
        record = Checkpoint();
}

// The restore calls this three times: after the missions and cutscenes end, after the default
// domain is emptied, and after the new missions are read and the tiles centred. Each call finishes
// pending destruction before the next stage builds on the world.
void CleanUpDestroyed() {
    CleanupDeletedDomains();
    if (EntityWorld* game = EntityWorld::Get(WORLD_Game))
        game->ProcessDestroyList();
}

// A quit of the gateway that saves first: the current rules take their
// automatic checkpoint when they allow one now (the gateway asks before it
// marks itself quitting).
void WriteQuitCheckpoint() {
    // The null place makes SaveCheckpoint use the local player's own transform. The automatic kind
    // is refused while an exclusive mission runs, so a quit then keeps the earlier checkpoint
    // text.
    if (GameRules* rules = GameRules::Current())
        rules->SaveCheckpoint(GameRules::kCheckpoint_Automatic, false, nullptr, nullptr);
}

// The constant exists for its initializer, which installs the hook during static initialization.
// It reads the present hooks and changes one field, so hooks installed elsewhere before it stay in
// force.
const bool g_quitCheckpointInstalled = [] {
    GatewayHooks hooks = GetGatewayHooks();
    hooks.writeCheckpoint = &WriteQuitCheckpoint;
    SetGatewayHooks(hooks);
    return true;
}();

}  // namespace

// Reads into objects the caller supplies, in the order ComposeSavedGameText writes them. Only a
// bad header answers false; an unreadable mission tree or record still answers true, with the
// fallbacks of ReadMissionTree. The subclass's extra state is left unread.
bool ReadSavedGameText(const String& text, SaveGameData& header, Mission& root, Checkpoint& record) {
    TextInputDataStream in(text.CStr(), size_t(text.Length()));
    in.SetSourceName("saved game");
    if (!ReadHeader(in, header))
        return false;
    ReadMissionTree(in, root, record);
    return true;
}

// Where the session has a deterministic gateway, the gateway's quit state decides alone; the
// session's own request flag counts only without one. No session at all answers false.
bool GameRules::IsGameQuitting() {
    GameSession* session = GetCurrentGameSession();
    if (session == nullptr)
        return false;
    if (const DeterministicGateway* gateway = DeterministicGateway::Of(session))
        return gateway->QuitState() != 0;
    return session->QuitRequested();
}

// The order of the three parts is the format: the restore reads one stream front to back, with the
// header first, then ReadState, then ReadExtraState. A part added or moved here must be added or
// moved there too.
String GameRules::ComposeSavedGameText(const SaveGameData& data) {
    TextOutputDataStream out;
    out.SetAttributeMask(kSavedGameMask);
    SaveGameData header = data;
    WriteRTTIObject(out, &header, kSavedGameMask);
    WriteState(out);
    WriteExtraState(out);
    return out.TakeText();
}

// The writing half of ReadState: first the mission tree, then the checkpoint record. EndRecord is
// called only when BeginRecord succeeded, which keeps the two paired.
void GameRules::WriteState(TextOutputDataStream& stream) {
    WriteRTTIObject(stream, m_rootMission, kSavedGameMask);
    if (stream.BeginRecord(kCheckpointRecordName)) {
        WriteAttributes(stream, &m_checkpointRecord, Checkpoint::GetAttributeList(), kSavedGameMask);
        stream.EndRecord();
    }
}

// When no root mission can be made, it returns with the stream unread and m_checkpointRecord
// unchanged, and ReadExtraState then starts at the mission tree.
void GameRules::ReadState(TextInputDataStream& stream) {
    Mission* root = CreateRootMission();
    if (root == nullptr)
        return;
    root->SetDomain(new Domain(Name::Intern(kGameMissionDomain)));
    // The root is installed before its contents are read and set again once they are, so
    // SetRootMission sees it first empty, then filled.
    SetRootMission(root);
    ReadMissionTree(stream, *root, m_checkpointRecord);
    SetRootMission(root);
}

void GameRules::OnSavedGameRestored() {
    if (m_rootMission == nullptr)
        return;
    // The whole tree is rebuilt before any of it resumes. RestoreSavedGame calls this late, when
    // the new player, its HUD and the activated tiles are in place.
    m_rootMission->RebuildAfterLoad();
    m_rootMission->ResumeAfterLoad();
}

// With fromPlayer the data starts blank, so a missing level, player or transform leaves the
// default values in those fields rather than failing. Without it, the data is the header kept from
// the last restore.
void GameRules::FillSaveGameData(SaveGameData& data, bool fromPlayer) {
    if (fromPlayer) {
        data = SaveGameData();
        if (const Level* level = Level::Current())
            data.gameState = level->GameState();
        Entity* player = GetLocalPlayerEntity();
        if (CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr) {
            data.playerPosition = transform->GetAbsPosition();
            data.playerOrientation = transform->GetAbsOrientation();
        }
    } else {
        data = m_savedGameData;
    }
    // The completed lists come from the running rules in both cases, so missions completed since
    // the last restore are included even when the place is the old one.
    data.completedPrimaryMissions = m_completedPrimary;
    data.completedSecondaryMissions = m_completedSecondary;
}

// The text is composed before the profile is checked, so WriteState and WriteExtraState run even
// when nothing gets stored. The answer is that of Enqueue: true means the storage took the save
// into its queue.
bool GameRules::WriteSavedGameText(const SaveGameData& data, const char* name) {
    const String text = ComposeSavedGameText(data);
    GameProfile* profile = GameProfile::GetLocal();
    if (profile == nullptr || !IsCheckpointSavingEnabled())
        return false;
    // The lock is held to the end of the method, so the storage pointer and the signed-in check
    // still hold when the save is queued.
    GameProfile::LockScope lock(*profile);
    SaveStorage* storage = profile->Storage();
    if (storage == nullptr || !profile->HasSignedInUser())
        return false;
    PendingSave save;
    save.name = String(name != nullptr ? name : "");
    save.magic = SaveStorage::kGameMagic;
    save.version = SaveStorage::kGameVersion;
    save.payload = text;
    // A mission's code names the file: the storage refuses one that is not
    // a plain name.
    return storage->Enqueue(save);
}

void GameRules::SaveCheckpoint(int32_t kind, bool useRecord, const vec3* position, const quat* orientation) {
    if (!IsCheckpointSavingEnabled())
        return;
    // These three kinds are saved even while an exclusive mission runs; any other kind, such as
    // the automatic one, is refused then.
    const bool missionCheckpoint =
        kind == kCheckpoint_Manual || kind == kCheckpoint_MissionStart || kind == kCheckpoint_MissionComplete;
    if (!missionCheckpoint && m_rootMission != nullptr && m_rootMission->GetExclusiveMission() != nullptr)
        return;
    // A save here would overwrite a checkpoint text while a restore is still waiting, or capture a
    // world that is half torn down.
    if (IsGameQuitting() || m_restoring || m_restoreTextPending || m_restoreRecordPending)
        return;
    if (IsMultiplayerGame()) {
        Trace::Printf(TT_Gameplay, TL_Info, "GameRules: no checkpoint in a game of several players");
        return;
    }
    // Only a manual checkpoint with useRecord goes into the record. A manual one without it, or an
    // automatic one with it, goes to m_checkpointText.
    String& chosen =
        kind == kCheckpoint_Manual && useRecord ? m_checkpointRecord.serializedCheckpoint : m_checkpointText;
    // Composing the text writes m_checkpointRecord into it. Emptying the chosen string first keeps
    // an old checkpoint from being nested inside the new one, which would make it longer with each
    // save.
    chosen = String();
    // The text the failed or cancelled mission goes back to: the profile
    // stores only named saves.
    SaveGameData data;
    FillSaveGameData(data, true);
    // The given place counts only when both parts are present; with one missing, the player's own
    // position and orientation stand.
    if (position != nullptr && orientation != nullptr) {
        data.playerPosition = *position;
        data.playerOrientation = *orientation;
    }
    chosen = ComposeSavedGameText(data);
    // Reached only when a checkpoint was taken, whatever its kind: a refused call leaves the
    // countdown as it was, while a manual save pushes the next automatic one back by a full
    // period.
    m_autoSaveCountdown = kAutoSavePeriod;
}

// The named save, which goes to the profile's storage and leaves both checkpoint texts alone. A
// null description stops it, while a null name is stored as an empty string.
void GameRules::SaveGame(int32_t slot, const char* name, const char* description, const vec3* position,
                         const quat* orientation) {
    GameProfile* profile = GameProfile::GetLocal();
    if (GetCurrentGameSession() == nullptr || profile == nullptr || description == nullptr)
        return;
    if (IsGameQuitting() || m_restoring || m_restoreTextPending || m_restoreRecordPending)
        return;
    SaveGameData data;
    FillSaveGameData(data, true);
    if (position != nullptr && orientation != nullptr) {
        data.playerPosition = *position;
        data.playerOrientation = *orientation;
    }
    // The slot is recorded only after the storage accepted the save, so a refused write leaves the
    // slot as it was.
    if (WriteSavedGameText(data, name))
        profile->RecordSaveSlot(slot, String(name != nullptr ? name : ""), String(description),
                                int32_t(GetSaveSlotValue()));
}

// Reads no further than the header, with the same checks as the restore: a text refused here is
// refused there too.
bool GameRules::ReadSavedGameHeader(const String& text, SaveGameData& data) {
    TextInputDataStream in(text.CStr(), size_t(text.Length()));
    in.SetSourceName("saved game");
    return ReadHeader(in, data);
}

// Works in a fixed order: check the header, remember what the new player needs, tear down
// missions, player and entities, read the saved missions, make the player, then resume. Past the
// header check there is no way back to the old game.
void GameRules::RestoreSavedGame(const String& text) {
    if (text.IsEmpty())
        return;
    if (IsMultiplayerGame()) {
        Trace::Printf(TT_Gameplay, TL_Warning, "GameRules: no restore in a game of several players");
        return;
    }
    // The header first, on its own: a text that does not start with a
    // readable header at a finite place is refused before anything goes.
    const String copy = text;
    // This one stream serves the whole restore, each reader starting where the last one stopped.
    // It reads from the copy because a caller may pass the record's own string, which ReadState
    // replaces.
    TextInputDataStream in(copy.CStr(), size_t(copy.Length()));
    in.SetSourceName("saved game");
    SaveGameData header;
    if (!ReadHeader(in, header))
        return;

    // SaveCheckpoint and SaveGame refuse while this is set. It is cleared only at the end, so an
    // early return added in between would have to clear it, or no later save would be taken.
    m_restoring = true;
    GetRulesApplication().ShowLoadingScreen(true);
    RulesPlayerSeams& seams = GetRulesPlayerSeams();
    const int32_t playerIndex = GetLocalPlayerIndex();
    Entity* oldPlayer = GetPlayerEntity(playerIndex);
    RulesPlayerController* controller = oldPlayer != nullptr ? seams.GetPlayerController(*oldPlayer) : nullptr;
    // Name, prototype and camera options are taken from the old player now, because it is
    // destroyed long before _CreatePlayer needs them.
    PlayerSetupData playerSetup;
    GameOptions options;
    RTTIPrototype* prototype = nullptr;
    if (controller != nullptr) {
        playerSetup.name = controller->PlayerName();
        prototype = controller->RecordedPrototype();
        seams.GetCameraOptions(*oldPlayer, options.cameraRotationSensitivity, options.cameraMoveSensitivity,
                               options.invertCameraX, options.invertCameraY);
        if (Entity* interaction = controller->InteractionEntity())
            seams.EndInteraction(*interaction);
    }
    OnRestoreBegin();
    if (controller != nullptr)
        controller->SwitchToStartState();
    // The sub-missions end while the old player and world still exist. The rules then have no root
    // mission until ReadState makes one.
    if (m_rootMission != nullptr) {
        m_rootMission->ResetEndReasons();
        m_rootMission->EndAllSubMissions();
        m_rootMission->RetireAllNotifications();
        SetRootMission(nullptr);
    }
    if (CutsceneManager* cutscenes = CutsceneManager::Get())
        cutscenes->StopAllCutscenes(false);
    CleanUpDestroyed();

    m_savedGameData = header;
    Level* level = Level::Current();
    TileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    // Level and tile manager both get the saved state before the missions are read and the tiles
    // are centred.
    if (level != nullptr)
        level->SetGameState(header.gameState);
    if (tiles != nullptr)
        tiles->SetGameState(header.gameState);

    // The old player goes; its slot and input key wait for the new one.
    int32_t team = 1;
    // The fallbacks: team 1 when no team list holds the old player, and -1 when there is no input
    // key to hand over.
    int32_t inputKey = -1;
    if (oldPlayer != nullptr) {
        oldPlayer->discardMark = true;
        for (TeamEntityList* list : m_teams)
            if (list->Entities().Find(oldPlayer) >= 0) {
                team = list->Team();
                break;
            }
        InputRecords& records = InputRecords::Get();
        // The key has to be read before the next line detaches the old player from it;
        // SetEntityForVG later gives the same key to the new one.
        inputKey = records.GetVGForEntity(*oldPlayer);
        records.ReplaceEntityForVG(*oldPlayer, nullptr);
        // Runs from the back, because RemoveAt moves later entries down. With 3 entries it visits
        // 2, 1 and 0, so none is skipped, and with none the loop does not start.
        for (uint32_t entry = m_respawnEntries.Count(); entry-- > 0;)
            if (m_respawnEntries[entry].entity.Get() == oldPlayer)
                m_respawnEntries.RemoveAt(entry);
        m_players[uint32_t(playerIndex)].Reset();
        // Only scopes that do not hold the saved position are forced out. One that does hold it
        // stays loaded, and the entering pass for the new player then skips it.
        NotifyScopeTriggers(*oldPlayer, header.playerPosition, false);
    } else {
        Trace::Printf(TT_Gameplay, TL_Warning,
                      "GameRules: no local player entity (player %d): the restore makes no player", playerIndex);
    }
    seams.ClearCameras();
    if (Domain* root = Domain::GetDefault())
        root->DestroyEntities();
    CleanUpDestroyed();

    seams.SetDefaultCameraName(GetDefaultCameraName());
    if (EffectManager* effects = EffectManager::Get())
        effects->DisableAndClear();
    if (ParticleManager* particles = ParticleManager::Get())
        particles->ClearAll();
    if (ClimateManager* climate = ClimateManager::Get())
        climate->ClearClimates();
    // The saved lists replace the running ones, so a mission completed after the save was made
    // counts as not completed again.
    m_completedPrimary = header.completedPrimaryMissions;
    m_completedSecondary = header.completedSecondaryMissions;

    ReadState(in);
    if (SimulationManager* manager = SimulationManager::Get())
        manager->SetTimeScale(0, 1.0f);
    // The tiles are centred on the saved place before the player is made there and before the
    // ground height is asked for.
    if (tiles != nullptr)
        tiles->SetCenter(header.playerPosition, true);
    CleanUpDestroyed();

    Entity* newPlayer = nullptr;
    // From here on oldPlayer is only compared with null: the entity may already be destroyed and
    // must not be used.
    if (oldPlayer != nullptr) {
        TextOutputDataStream optionsText;
        options.Write(optionsText);
        playerSetup.options = optionsText.TakeText();
        _CreatePlayer(team, header.playerPosition, quat::Identity(), playerSetup, 0, prototype, 0, 0, 0, true,
                      newPlayer);
    }
    if (newPlayer != nullptr) {
        if (inputKey >= 0)
            InputRecords::Get().SetEntityForVG(*newPlayer, inputKey);
        m_players[uint32_t(playerIndex)].Set(newPlayer);
        NotifyScopeTriggers(*newPlayer, header.playerPosition, true);
        if (CoTransform* transform = newPlayer->GetCoTransform()) {
            // Only the height is corrected. A saved place of (10, 5, 20) over ground at 4.2
            // becomes (10, 4.2, 20); without physics or ground below, the saved height stays.
            vec3 position = header.playerPosition;
            float ground = 0.0f;
            const KitPhysicsWorld* physics = KitPhysicsWorld::Game();
            if (physics != nullptr && physics->GetGroundHeight(position, &ground))
                position.y = ground;
            transform->SetAbsPosition(position);
        }
    }
    // Reads on after the checkpoint record, once the new player exists and before its HUD is made.
    // It runs even when no player could be made, so a subclass cannot count on one.
    ReadExtraState(in);
    RulesPlayerController* newController = newPlayer != nullptr ? seams.GetPlayerController(*newPlayer) : nullptr;
    if (newController != nullptr) {
        Hud* hud = newController->CreateHud();
        if (hud != nullptr)
            m_playerHuds.PushBack(hud);
        newController->SetHeldHud(hud);
    }
    if (tiles != nullptr)
        tiles->FinishActivatedTiles();
    OnSavedGameRestored();
    if (newPlayer != nullptr)
        seams.SnapCameraToTarget(*newPlayer);
    // Both submit buffers are emptied, so nothing submitted for rendering before this point is
    // drawn afterwards.
    if (SceneGraph* scene = SceneGraph::Get()) {
        scene->ClearSubmitBuffer(0);
        scene->ClearSubmitBuffer(1);
    }
    m_restoring = false;
    m_autoSaveCountdown = kAutoSavePeriod;
}

}  // namespace Yx
