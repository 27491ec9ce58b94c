// DeterministicGateway: the lock-step hub of one game session. Every
// player's input reaches the Game world only through it: local messages are
// sent to every peer; all players' messages are gathered per tick in two
// input buffers (the setup's human players, and further session members); a
// tick runs only when the buffer holds a heartbeat of every player still
// required; taking it applies the commands sent before it and hands the
// heartbeats to the Game world's input. Around that it owns the input delay
// (adapted while playing), the pause, the orderly quit, the removal of a
// player who left, and the periodic checksums with its sync manager.
//
// Authority: debug commands from other peers arrive only when the session
// allows them; a player's removal counts only from the host, and so do drop
// requests; a drop response counts only for a player whose drop the host
// requested.
//
// The session makes it through the gateway factory (installed at static
// initialisation) and deletes it. Threading: main thread; network handlers
// run inside the session's update.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "net/game_session.h"
#include "sim/lockstep/gateway_input_buffer.h"
#include "sim/lockstep/input_recording.h"
#include "sim/lockstep/lockstep_gateway.h"

namespace Yx {

class FileReader;
class InputMessage;
class LockstepSimulation;
class SyncManager;

// Gateway events for the game layer; each receives the owning session.
class DeterministicGatewayCallbacks {
public:
    virtual ~DeterministicGatewayCallbacks() = default;
    virtual void OnStarted(GameSession& session) = 0;
    // The simulation started; the gateway never raises it (the session
    // manager reports the start itself).
    virtual void OnSimulationStarted(GameSession& session) {}
    virtual void OnQuit(GameSession& session) = 0;
    virtual void OnPaused(GameSession& session) = 0;
    virtual void OnUnpaused(GameSession& session) = 0;
};

// Forwards to the session's own reports.
class DeterministicGatewayCallbackImpl : public DeterministicGatewayCallbacks {
public:
    void OnStarted(GameSession& session) override { session.OnGameStarted(); }
    void OnSimulationStarted(GameSession& session) override {
        session.SessionCallbacks().OnSimulationStarted(session);
    }
    void OnQuit(GameSession& session) override { session.OnGameQuit(); }
    void OnPaused(GameSession& session) override { session.OnGamePaused(); }
    void OnUnpaused(GameSession& session) override { session.OnGameUnpaused(); }
};

// The set-up the gateway plays and the local player's index in it.
class LobbyGameSetup {
public:
    virtual ~LobbyGameSetup() = default;
    SetupData setup;
    uint8_t localIndex = 0;
};

class DeterministicGateway : public SessionGateway, public LockstepGateway {
public:
    static constexpr uint32_t kMaxInputDelay = 30;
    static constexpr int32_t kDelayCheckPeriod = 15;
    // Consecutive over-target checks before the delay shrinks.
    static constexpr int32_t kOverTargetChecks = 4;
    static constexpr int32_t kStartCountdown = 10;
    // Multiplayer games run with at least this delay.
    static constexpr uint32_t kMultiplayerMinDelay = 2;

    // session and simulation may be null (no transport; the process's Game
    // world). Callbacks default to the session's own reports.
    DeterministicGateway(GameSession* session, LockstepSimulation* simulation = nullptr,
                         DeterministicGatewayCallbacks* callbacks = nullptr);
    ~DeterministicGateway() override;
    DeterministicGateway(const DeterministicGateway&) = delete;
    DeterministicGateway& operator=(const DeterministicGateway&) = delete;

    // The installed lock-step gateway when it is one of these, else null.
    static DeterministicGateway* Current();
    // The session's gateway when it is one of these; null for no session.
    static DeterministicGateway* Of(const GameSession* session);

    // ---- Session side.
    void Init(const SetupData* setup, uint32_t initialDelay, bool delayBySync) override;
    void Update() override;
    void OnPeerInputDelay(int32_t sender, uint32_t delay) override;
    bool IsRunning() const override;
    bool IsPaused() const override;
    bool IsStartPending() const { return m_startPending; }
    int32_t HumanPlayerCount() const;

    // ---- Input streams and the Game world.
    bool IsTickReady() override;
    void TakeTickInputs(Array<InputMessage*>& messages) override;
    void AdjustInputDelay() override;
    // After kStartCountdown ticks the session hears the game is in play.
    void CountStartTick() override;
    void SendInputMessage(InputMessage* message) override;
    int32_t LocalPlayerIndex() const override { return m_localPlayer; }
    // The start of every Game tick: the periodic checksum, the tick's trace
    // block, the trace switch.
    void TickInput();

    // ---- Game code.
    // The first hold stops the scene and sends a pause message. When the
    // buffer refuses this machine's pause (paused again too soon), every
    // hold is dropped and the scene runs on, logged: the game is never
    // left half-paused, and the next Pause starts afresh.
    void Pause();
    void RequestPause() override { Pause(); }
    void Unpause(bool force);
    void Unpause() override { Unpause(true); }
    void RequestQuit(bool saveCheckpoint) override;
    bool HasEnded() const override { return m_quitState == 2; }
    // The session's lock-step input: a surrender of a team, an options text.
    void SendSurrender(int32_t team) override;
    bool IsRecording() const override { return m_recording != nullptr; }
    void SendOptions(const String& optionsText) override;
    uint32_t TickCount() const override;
    void DropRecorder() override { m_recording.reset(); }
    // Follows the next recorded player during a playback.
    void CyclePlayer();
    // Set by the rules while a level loads or its players are made.
    void SetLoading(bool loading) { m_loading = loading; }
    bool IsLoading() const { return m_loading; }

    // ---- Recordings (before the first Update).
    // Plays directory + name (under the write root) in place of live input;
    // an empty name takes the newest automatic recording. Recorded debug
    // commands run only with debugCommands set. False (logged) when there is
    // no valid recording: the game then runs on live input. Every tick's
    // start is checked against the recording's check of it: the first that
    // differs is logged with the first differing trace line, and the
    // playback stops there (the game holds and quits); a playback whose
    // every check agreed says so when it is complete (LastPlaybackVerdict).
    // One that never got to compare says so when the gateway goes: "nothing
    // to check" when the game took no lock-step input, else how many ticks
    // it checked before it ended. A recording whose body (setup, slots or
    // checks) is cut or does not read is refused: logged with the byte and
    // the recorded tick where it failed, and the verdict is kDamaged (the
    // game quits if it was playing it, else runs on live input).
    bool StartPlayback(const String& directory, const String& name, bool debugCommands = false);
    // Writes the setup, every slot taken from the human buffer and each
    // tick's check to path (under the write root) once the game starts.
    void StartRecording(const String& path);
    // Read share of the playback file, 0 to 1.
    float PlaybackProgress() const { return m_playbackProgress; }
    // A tick of the playback differed from the recording (it stopped there).
    bool IsPlaybackDiffered() const { return m_playbackDiffered; }
    // Every recorded check was read and agreed (said once).
    bool IsPlaybackAgreed() const { return m_playbackAgreed; }
    // The recorded ticks checked so far.
    uint32_t CheckedTicks() const { return m_checkedTicks; }
    const RecordingWriter* Recording() const { return m_recording.get(); }
    // Every tick's start is checked even without a checksum file, a
    // recording or a playback, its check carrying the trace text (while
    // tracing) when withText: for a harness that reads every tick's check.
    void KeepTickChecks(bool withText) {
        m_keepTickChecks = true;
        m_checkText = withText;
    }
    // The check of the tick that started last, or null when none was made
    // for it.
    const TickCheck* LastTickCheck() const { return m_tickChecked ? &m_tickCheck : nullptr; }

    // ---- Network handlers.
    void ReceiveInputMessage(int32_t sender, InputMessage* message);
    void OnSyncRequest(int32_t player);
    void OnSyncResponse(int32_t player, int32_t sender, int32_t baseSlot, const Array<Array<uint8_t>>& entries);

    // A taken command's effect, as player.
    void ApplyInputMessage(int32_t player, InputMessage* message);

    GameSession* Session() const { return m_session; }
    SyncManager& Sync() { return *m_sync; }
    LockstepSimulation& Simulation() const { return *m_simulation; }
    bool IsMultiplayer() const { return m_session != nullptr && m_session->IsMultiplayer(); }
    uint32_t InputDelay() const { return m_inputDelay; }
    int32_t QuitState() const { return m_quitState; }
    uint32_t PauseCount() const { return m_pauseCount; }
    GatewayInputBuffer* HumanInputs() const { return m_humanInputs.get(); }
    GatewayInputBuffer* OtherInputs() const { return m_otherInputs.get(); }
    bool IsDropRequested(int32_t player) const { return m_dropRequests.Find(player) >= 0; }
    // The agreed drop slot of player, or -1 while unknown.
    int32_t AgreedDropSlot(int32_t player) const;
    bool IsPlayback() const { return m_playback; }
    // The sync trace may run: a multiplayer game, a recording or a playback.
    bool TracesTicks() const { return IsMultiplayer() || m_playback || !m_recordingPath.IsEmpty(); }

private:
    struct HeldResponse {
        int32_t player;
        int32_t sender;
        int32_t baseSlot;
        Array<Array<uint8_t>> entries;
    };

    void Start();
    void ConfigureTraces();
    // Reads the recorded setup at the start; false when it is unreadable.
    bool ReadRecordedSetup();
    // One recorded tick: its slots up to and including the heartbeat slot.
    void ReadRecordedTick();
    // Refuses the recording from byte at on: what is the part that did not
    // read, cut whether it runs past the file's end. Logged with the file's
    // path; the verdict is kDamaged whatever was compared before.
    void RefusePlayback(const char* what, int64_t at, bool cut);
    // A local message to every peer as lock-step input.
    void SendToPeers(InputMessage* message);
    // The checks of the tick starting now: the checksum file, the
    // recording, the playback's comparison.
    void CheckTick(uint32_t tick);
    // Compares the replayed start of a tick with the recorded check of it.
    void CheckPlayedTick(const TickCheck& replayed);
    void StopPlaybackAt(const TickCheck& recorded, const TickCheck& replayed);
    // Once every recorded check was read and agreed: says so.
    void SayPlaybackAgreed();
    // The verdict of a playback that never completed its comparison.
    void SayPlaybackEnd();
    void ReportPauseState();
    // Inserts player's message into its buffer; a refused pause of the
    // local player gives up this machine's holds (see Pause).
    void InsertInput(GatewayInputBuffer& buffer, int32_t index, InputMessage* message);
    void FinishDrops();
    void RemoveDroppedPlayer(int32_t player, int32_t slot);
    void ApplySyncResponse(int32_t player, int32_t sender, int32_t baseSlot, const Array<Array<uint8_t>>& entries);
    GatewayInputBuffer* BufferOf(int32_t player, int32_t& index) const;
    void TraceLine(const char* label, const uint32_t* values, uint32_t count);
    void ApplyOptions(int32_t player, const InputMessage& message);

    GameSession* m_session;
    LockstepSimulation* m_simulation;
    DeterministicGatewayCallbackImpl m_defaultCallbacks;
    DeterministicGatewayCallbacks* m_callbacks;
    uint32_t m_pauseCount = 0;
    bool m_loading = false;
    std::unique_ptr<LobbyGameSetup> m_setup;
    int32_t m_localPlayer = 0;
    bool m_startPending = false;
    int32_t m_quitState = 0;
    bool m_playback = false;
    std::unique_ptr<FileReader> m_playbackFile;
    bool m_playbackDebugCommands = false;
    bool m_playbackComplete = false;
    bool m_playbackDiffered = false;
    bool m_playbackAgreed = false;
    // The recording's body was cut or unreadable (RefusePlayback).
    bool m_playbackDamaged = false;
    String m_playbackPath;
    // The recorded ticks read so far (heartbeat slots), for the refusal's
    // log line.
    uint32_t m_playbackTicksRead = 0;
    // A slot of the recording was taken as the game's lock-step input.
    bool m_playbackTookInput = false;
    float m_playbackProgress = 0.0f;
    // The recorded checks read and not yet compared, oldest first.
    std::deque<TickCheck> m_recordedChecks;
    // The check of the tick starting now, made again each tick in the same
    // storage.
    TickCheck m_tickCheck;
    bool m_tickChecked = false;
    bool m_keepTickChecks = false;
    bool m_checkText = false;
    uint32_t m_checkedTicks = 0;
    String m_recordingPath;
    std::unique_ptr<RecordingWriter> m_recording;
    std::unique_ptr<GatewayInputBuffer> m_humanInputs;
    std::unique_ptr<GatewayInputBuffer> m_otherInputs;
    Array<int32_t> m_dropRequests;
    Array<Array<int32_t>> m_dropTable;
    uint32_t m_inputDelay = 0;
    bool m_delayBySync = false;
    int32_t m_startCountdown = -1;
    int32_t m_delayCheckCountdown = 0;
    int32_t m_overTargetChecks = 0;
    std::unique_ptr<SyncManager> m_sync;
    bool m_reportedPause = false;
    // Traffic that arrived before this peer started: delay notices and
    // input, replayed in arrival order once the buffers exist.
    std::vector<std::pair<int32_t, uint32_t>> m_earlyDelays;
    std::vector<std::pair<int32_t, InputMessage*>> m_earlyInputs;
    // Drop responses that arrived before the host's request named their
    // player.
    std::vector<HeldResponse> m_heldResponses;
};

}  // namespace Yx
