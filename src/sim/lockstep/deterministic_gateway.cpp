/*
 * Carries player input between the session, the input buffers and the simulation, so that every
 * peer applies the same messages in the same tick. Init stores the set-up and the first Update
 * runs Start, which builds the buffers; input and delays that arrive earlier are kept and
 * delivered at its end. After that IsTickReady says whether a tick may run, TakeTickInputs hands
 * out its input, and TickInput checks and announces checksums. A playback replaces live input with
 * slots from a file and compares each tick's check with the recorded one. Dropped players leave
 * once the remaining peers have reported how far their input reached.
 */
#include "sim/lockstep/deterministic_gateway.h"

#include <algorithm>
#include <cstring>

#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/text/text_input_data_stream.h"
#include "profile/data/game_options.h"
#include "resources/files/display_path.h"
#include "resources/files/file_stream.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_recording.h"
#include "sim/lockstep/lockstep_net_messages.h"
#include "sim/lockstep/lockstep_simulation.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/lockstep/sync_trace_manager.h"
#include "sim/lockstep/tick_checksum_log.h"

namespace Yx {

// Null is allowed for all three: the process's simulation and the built-in callbacks stand in for
// the last two, and the code tests m_session before it uses it outside multiplayer.
DeterministicGateway::DeterministicGateway(GameSession* session, LockstepSimulation* simulation,
                                           DeterministicGatewayCallbacks* callbacks)
    : m_session(session),
      m_simulation(simulation != nullptr ? simulation : &ProcessSimulation()),
      m_callbacks(callbacks != nullptr ? callbacks : &m_defaultCallbacks),
      m_dropRequests(kMEMTAG_TitleMisc),
      m_dropTable(kMEMTAG_TitleMisc),
      m_sync(std::make_unique<SyncManager>(*this, session != nullptr && session->TraceSetting())) {}

DeterministicGateway::~DeterministicGateway() {
    // The verdict comes first, while the playback state it reads is still whole.
    SayPlaybackEnd();
    if (GetLockstepGateway() == this)
        SetLockstepGateway(nullptr);
    // Messages that arrived before Start and were never delivered are still owned here. The resets
    // below set the order of teardown by hand instead of leaving it to the order of declaration.
    for (auto& [sender, message] : m_earlyInputs)
        delete message;
    m_humanInputs.reset();
    m_otherInputs.reset();
    m_sync.reset();
}

DeterministicGateway* DeterministicGateway::Of(const GameSession* session) {
    // Null for a missing session, and also for one whose gateway is of another type.
    return session != nullptr ? dynamic_cast<DeterministicGateway*>(session->Gateway()) : nullptr;
}

DeterministicGateway* DeterministicGateway::Current() {
    return dynamic_cast<DeterministicGateway*>(GetLockstepGateway());
}

int32_t DeterministicGateway::HumanPlayerCount() const { return m_setup ? m_setup->setup.CountHumanPlayers() : 0; }

// False before Init too, because HumanPlayerCount is 0 without a set-up.
bool DeterministicGateway::IsRunning() const { return !m_startPending && HumanPlayerCount() > 0; }

bool DeterministicGateway::IsPaused() const { return IsRunning() && m_humanInputs && m_humanInputs->IsPaused(); }

// The first call with a set-up wins; later ones change nothing. It only prepares the game: Start
// runs from the next Update, which leaves room for StartPlayback and StartRecording in between.
void DeterministicGateway::Init(const SetupData* setup, uint32_t initialDelay, bool delayBySync) {
    if (setup == nullptr || m_setup)
        return;
    m_setup = std::make_unique<LobbyGameSetup>();
    m_setup->setup = *setup;
    // A session without a local player reports a negative index, which must not be squeezed into
    // the 8-bit field.
    if (m_session != nullptr && m_session->LocalPlayerIndex() >= 0)
        m_setup->localIndex = uint8_t(m_session->LocalPlayerIndex());
    m_startPending = true;
    m_inputDelay = std::min(initialDelay, kMaxInputDelay);
    if (m_inputDelay > 0)
        ConfigureTraces();
    m_delayBySync = delayBySync;
}

void DeterministicGateway::ConfigureTraces() {
    SyncTraceManager* traces = SyncTraceManager::Get();
    if (traces == nullptr)
        return;
    if (m_sync->TracesWanted()) {
        traces->SetRequestedBlocks(SyncTraceManager::kTracedBlocks);
    } else {
        traces->SetRequestedBlocks(0);
        traces->Reserve();
    }
}

void DeterministicGateway::Update() {
    if (m_startPending) {
        // Read before Start, because the recorded set-up decides the number of players. If it does
        // not read, RefusePlayback turns m_playback off while the game is not yet running, and
        // Start then takes the live path.
        if (m_playbackFile && !ReadRecordedSetup())
            RefusePlayback("its setup", kRecordingHeaderWords * 4, m_playbackFile->HasError());
        Start();
        m_startCountdown = kStartCountdown;
        if (m_session != nullptr)
            m_session->SendDropRequests();
        return;
    }
    if (!IsRunning())
        return;
    ReportPauseState();
    // m_quitState goes from 1 (asked for) to 2 (reported), so OnQuit is called once for a request.
    // A held pause delays it, and a pause already reported is ended first, so the callbacks see
    // the unpause before the quit.
    if (m_quitState == 1 && m_pauseCount == 0) {
        if (m_reportedPause && m_session != nullptr)
            m_callbacks->OnUnpaused(*m_session);
        if (m_session != nullptr)
            m_callbacks->OnQuit(*m_session);
        m_quitState = 2;
    }
}

void DeterministicGateway::ReportPauseState() {
    const bool paused = IsPaused();
    if (paused == m_reportedPause)
        return;
    // Noted even without a session, so the state stays in step with the buffers.
    m_reportedPause = paused;
    if (m_session == nullptr)
        return;
    if (paused)
        m_callbacks->OnPaused(*m_session);
    else
        m_callbacks->OnUnpaused(*m_session);
}

void DeterministicGateway::Start() {
    const bool multiplayer = IsMultiplayer();
    if (m_session != nullptr)
        m_session->LatchMultiplayer();
    if (multiplayer) {
        // A delay of 0 leaves no time for input to reach the peers, so multiplayer raises it; a
        // local game waits for nobody and drops whatever Init was given.
        if (m_inputDelay == 0)
            m_inputDelay = kMultiplayerMinDelay;
    } else {
        m_inputDelay = 0;
    }
    if (multiplayer || (TracesTicks() && m_sync->TracesWanted()))
        ConfigureTraces();
    m_localPlayer = m_setup->localIndex;
    m_sync->UpdateTracing();
    // Called while m_startPending is still set: IsRunning is false inside the callback, and input
    // received during it goes to the early lists.
    if (m_session != nullptr)
        m_callbacks->OnStarted(*m_session);
    m_startPending = false;
    m_delayCheckCountdown = kDelayCheckPeriod;
    m_overTargetChecks = 0;
    m_sync->SendTickChecksums();
    m_simulation->SetRunning(true);

    const int32_t humans = HumanPlayerCount();
    const bool localHuman = m_localPlayer < humans;
    // Connected players beyond the humans: 3 connected with 2 humans gives 1.
    const int32_t others =
        multiplayer && m_session != nullptr ? std::max(m_session->ConnectedPlayerCount() - humans, 0) : 0;
    const int32_t excluded = multiplayer || !localHuman ? -1 : m_localPlayer;
    if (m_playback) {
        // A tick: each human's heartbeat entry and the tick's check (more
        // with commands or traces, so this is the longest it can be).
        const int64_t ticks = humans > 0 ? m_playbackFile->Size() / (18 * humans + kTickCheckBytes) : 0;
        const int64_t seconds = ticks / 30;
        Trace::Printf(TT_Net, TL_Info, "Playback started (est length: %d:%02d)", int32_t(seconds / 60),
                      int32_t(seconds % 60));
        m_humanInputs = std::make_unique<GatewayInputBuffer>(humans, 0, excluded, m_session);
        m_otherInputs = std::make_unique<GatewayInputBuffer>(others, 0, -1, m_session);
        // The recorded input is read m_inputDelay ticks ahead, and TakeTickInputs then reads one
        // more per tick, which keeps that lead. In a local game the delay is 0 and nothing is read
        // here.
        for (uint32_t i = 0; i < m_inputDelay; ++i)
            ReadRecordedTick();
    } else {
        m_humanInputs = std::make_unique<GatewayInputBuffer>(humans, m_inputDelay, excluded, m_session);
        // The local player has no peer to announce a delay for it, so it is started here; the
        // players of a multiplayer game start through OnPeerInputDelay.
        if (!multiplayer && humans > 0 && localHuman)
            m_humanInputs->StartPlayer(m_localPlayer, 1);
        m_otherInputs = std::make_unique<GatewayInputBuffer>(others, m_inputDelay, -1, m_session);
        if (!m_recordingPath.IsEmpty())
            m_recording = RecordingWriter::Create(m_recordingPath, m_setup->setup);
    }

    // A playback leaves the drop table empty: a player dropped meanwhile is
    // removed at once.
    m_dropTable.Clear();
    if (!m_playback) {
        // One row per player who may be dropped, one column per peer who reports on that player;
        // -1 means not reported yet. With 3 humans this is 3 by 3.
        m_dropTable.Resize(uint32_t(humans));
        for (Array<int32_t>& row : m_dropTable) {
            row = Array<int32_t>(kMEMTAG_TitleMisc);
            row.Resize(uint32_t(humans));
            std::fill(row.begin(), row.end(), -1);
        }
    }
    m_dropRequests.Clear();

    // A gateway that is already registered keeps its place; the destructor clears the entry only
    // if it is this object.
    if (GetLockstepGateway() == nullptr)
        SetLockstepGateway(this);

    // Delays go before input, so each player is started before its messages arrive. The buffers
    // exist and m_startPending is off by now, so neither call puts anything back on the lists.
    for (auto& [sender, delay] : m_earlyDelays)
        OnPeerInputDelay(sender, delay);
    m_earlyDelays.clear();
    std::vector<std::pair<int32_t, InputMessage*>> early;
    // The list is emptied before delivery: the messages belong to ReceiveInputMessage from here,
    // and the destructor must not find them again.
    early.swap(m_earlyInputs);
    for (auto& [sender, message] : early)
        ReceiveInputMessage(sender, message);
}

// Humans come first and the other connected players follow: with 4 humans, player 5 is index 1 of
// m_otherInputs. A negative player gives null and leaves index as it was.
GatewayInputBuffer* DeterministicGateway::BufferOf(int32_t player, int32_t& index) const {
    const int32_t humans = HumanPlayerCount();
    if (player < 0)
        return nullptr;
    index = player < humans ? player : player - humans;
    return player < humans ? m_humanInputs.get() : m_otherInputs.get();
}

// More than a query: in a local playback it may read the file, which can finish or refuse the
// playback. m_playbackDiffered holds the game at the tick where it parted from the recording.
bool DeterministicGateway::IsTickReady() {
    if (!IsRunning() || !m_humanInputs || m_playbackDiffered)
        return false;
    // Multiplayer waits for the checksums' go-ahead and for the other connected players as well as
    // for the humans.
    if (IsMultiplayer() && !(m_sync->CanProceed() && m_otherInputs->IsReady()))
        return false;
    if (m_humanInputs->IsPaused())
        return false;
    if (m_playback && !IsMultiplayer()) {
        // The recording alone drives the ticks; once it is used up the game
        // holds instead of ticking without input.
        if (m_humanInputs->QueuedSlots() == 0)
            ReadRecordedTick();
        return m_humanInputs->QueuedSlots() > 0;
    }
    return m_humanInputs->IsReady();
}

void DeterministicGateway::TakeTickInputs(Array<InputMessage*>& messages) {
    if (!m_humanInputs)
        return;
    SyncTraceManager* traces = SyncTraceManager::Get();
    // The window's state is saved and put back at the end, because input is applied with it open
    // whatever the caller had set.
    const bool window = traces != nullptr && traces->IsScriptWindowOpen();
    if (traces != nullptr)
        traces->SetScriptWindowOpen(true);
    if (m_playback) {
        // A networked playback reads one recorded tick per game tick to keep its lead. A local one
        // reads only when nothing is queued, since IsTickReady has normally read the tick already.
        if (IsMultiplayer() || m_humanInputs->QueuedSlots() == 0)
            ReadRecordedTick();
        if (m_simulation->GameTickCount() % SyncManager::kChecksumPeriod == 0)
            Trace::Printf(TT_Net, TL_Info, "Playback progress: %f", double(m_playbackProgress));
    }
    GatewayInputBuffer::Slot slot;
    // Slots without a heartbeat carry commands and are applied at once; the first heartbeat slot
    // ends the tick and is handed to the caller. With options, surrender and heartbeat queued, two
    // slots are applied and the third is returned.
    while (m_humanInputs->TakeSlot(slot)) {
        // Written before it is applied, so the recording holds the slots in the order the game
        // took them.
        if (m_recording)
            m_recording->WriteSlot(slot);
        m_sync->TraceInputSlot(slot);
        if (GatewayInputBuffer::IsHeartbeatSlot(slot)) {
            messages.Append(slot.Data(), slot.Count());
            break;
        }
        for (uint32_t i = 0; i < slot.Count(); ++i)
            ApplyInputMessage(int32_t(i), slot[i]);
    }
    if (traces != nullptr)
        traces->SetScriptWindowOpen(window);
}

void DeterministicGateway::TraceLine(const char* label, const uint32_t* values, uint32_t count) {
    if (SyncTraceManager* traces = SyncTraceManager::Tracing())
        traces->AppendValuesLine(label, values, count);
}

void DeterministicGateway::ApplyInputMessage(int32_t player, InputMessage* message) {
    // Apply returns true when the message dealt with itself; the rest need the gateway's state or
    // its hooks.
    if (message == nullptr || message->Apply())
        return;
    const GatewayHooks& hooks = GetGatewayHooks();
    switch (message->Type()) {
        case kInputMsg_DebugCommand:
            // A recording is code from whoever made it.
            if (m_playback && !m_playbackDebugCommands) {
                Trace::Printf(TT_Net, TL_Warning, "Playback: a recorded debug command of player %d is not run", player);
                break;
            }
            if (hooks.executeDebugCommand != nullptr)
                hooks.executeDebugCommand(static_cast<InputMessage_DebugCommand*>(message)->command.CStr(), player);
            break;
        case kInputMsg_Checksum: {
            const auto* checksum = static_cast<InputMessage_Checksum*>(message);
            m_sync->RecordChecksum(player, checksum->tick, checksum->checksum);
            break;
        }
        case kInputMsg_Options:
            ApplyOptions(player, *message);
            break;
        case kInputMsg_RemovePlayer: {
            const auto* removal = static_cast<InputMessage_RemovePlayer*>(message);
            // Only the host removes players; every peer sees the same sender,
            // so every peer refuses alike.
            if (m_session != nullptr && !m_session->IsHostPlayer(player)) {
                Trace::Printf(TT_Net, TL_Error,
                              "DeterministicGateway: player %d is not the host and may not remove player %u", player,
                              removal->player);
                break;
            }
            const uint32_t removed = removal->player;
            TraceLine("*** Removing player %d from game ***", &removed, 1);
            if (hooks.removePlayer != nullptr)
                hooks.removePlayer(int32_t(removal->player));
            break;
        }
        case kInputMsg_Surrender: {
            const uint32_t team = static_cast<InputMessage_Surrender*>(message)->team;
            TraceLine("Team %d surrenders", &team, 1);
            // The hook counts teams from 1, the message from 0: team 0 is passed as 1, while the
            // trace line shows 0.
            if (hooks.surrender != nullptr)
                hooks.surrender(int32_t(team) + 1);
            break;
        }
        case kInputMsg_InputDelay: {
            const uint8_t change = static_cast<InputMessage_InputDelay*>(message)->change;
            // The trace shows the pending change before this message is added, and it is written
            // in a local game too, where the change itself is not applied.
            const uint32_t values[2] = {uint32_t(pendingDelayChange), change};
            TraceLine("InputDelay change", values, 2);
            if (IsMultiplayer())
                pendingDelayChange += change == InputMessage_InputDelay::kAddTick ? 1 : -1;
            break;
        }
        case kInputMsg_IgnoreButton:
            if (hooks.ignoreButton != nullptr)
                hooks.ignoreButton(player, static_cast<InputMessage_IgnoreButton*>(message)->button);
            break;
        default:
            break;
    }
}

// Another peer's options arrive as text; the reader bounds nesting, numbers
// and error lines, refuses a record of another type and puts values out of
// range back to their defaults, and every peer reads the same text alike.
void DeterministicGateway::ApplyOptions(int32_t player, const InputMessage& message) {
    const String& text = static_cast<const InputMessage_Options&>(message).options;
    GameOptions options;
    TextInputDataStream stream(text.CStr(), text.Length());
    if (!GameOptions::Read(options, stream)) {
        Trace::Printf(TT_Net, TL_Warning, "DeterministicGateway: the options of player %d are not readable: %s", player,
                      stream.FirstError().CStr());
        return;
    }
    const GatewayHooks& hooks = GetGatewayHooks();
    // Tested before the trace line, so that line appears only when the options are really applied.
    if (hooks.hasCameraController == nullptr || !hooks.hasCameraController(player) ||
        hooks.applyCameraOptions == nullptr)
        return;
    const uint32_t index = uint32_t(player);
    TraceLine("Setting options for player", &index, 1);
    hooks.applyCameraOptions(player, options.invertCameraX, options.invertCameraY, options.cameraRotationSensitivity,
                             options.cameraMoveSensitivity);
}

// Takes ownership of message on every path: it is deleted, packed for the peers or put into the
// local buffer. The caller must not touch it afterwards.
void DeterministicGateway::SendInputMessage(InputMessage* message) {
    if (message == nullptr)
        return;
    // During a playback live input is dropped, so that the recording alone drives the game.
    if (m_playback) {
        delete message;
        return;
    }
    // Told before sending, because the message may be gone afterwards.
    if (GetGatewayHooks().localInputSent != nullptr && GetLockstepGateway() == this)
        GetGatewayHooks().localInputSent(*message);
    if (IsMultiplayer()) {
        SendToPeers(message);
        return;
    }
    if (!m_humanInputs) {
        delete message;
        return;
    }
    message->SetPlayerIndex(m_localPlayer);
    InsertInput(*m_humanInputs, m_localPlayer, message);
}

void DeterministicGateway::InsertInput(GatewayInputBuffer& buffer, int32_t index, InputMessage* message) {
    // Only a refused message of the local human, met while a pause is held, goes on from here.
    // Pause has already raised the count and stopped the scene by then, so both are undone.
    if (buffer.Insert(index, message) || &buffer != m_humanInputs.get() || index != m_localPlayer ||
        m_pauseCount == 0)
        return;
    m_pauseCount = 0;
    if (GetGatewayHooks().setSceneRunning != nullptr)
        GetGatewayHooks().setSceneRunning(true);
    Trace::Printf(TT_Net, TL_Info, "Pause refused (paused again too soon); the game goes on");
}

void DeterministicGateway::SendToPeers(InputMessage* message) {
    // On the wire a supplement is a message of its own, right after its
    // heartbeat.
    InputMessage* supplement = message->DetachSupplement();
    // The packet keeps the message in packed form, so the message itself can go at once.
    NetMsgInput* packet = new NetMsgInput(message);
    delete message;
    // A supplement is sent only if its heartbeat fits the limit; otherwise both are dropped, since
    // a supplement means nothing without the heartbeat before it. The recursion ends when
    // DetachSupplement has nothing more to give.
    if (supplement != nullptr && packet != nullptr && packet->bytes.Count() <= kNetMaxInputMessageBytes) {
        m_session->SendMessage(packet);
        SendToPeers(supplement);
        return;
    }
    delete supplement;
    if (packet == nullptr)
        return;
    if (packet->bytes.Count() > kNetMaxInputMessageBytes) {
        Trace::Printf(TT_Net, TL_Error, "DeterministicGateway: an input message of %u bytes is above %u; not sent",
                      packet->bytes.Count(), kNetMaxInputMessageBytes);
        delete packet;
        return;
    }
    m_session->SendMessage(packet);
}

void DeterministicGateway::ReceiveInputMessage(int32_t sender, InputMessage* message) {
    if (message == nullptr)
        return;
    if (m_startPending || !m_humanInputs) {
        // Kept with its sender until Start delivers it, since no buffer can take it yet.
        m_earlyInputs.emplace_back(sender, message);
        return;
    }
    int32_t index = 0;
    GatewayInputBuffer* buffer = BufferOf(sender, index);
    if (buffer == nullptr) {
        delete message;
        return;
    }
    InsertInput(*buffer, index, message);
}

void DeterministicGateway::OnPeerInputDelay(int32_t sender, uint32_t delay) {
    if (m_startPending || !m_humanInputs) {
        m_earlyDelays.emplace_back(sender, delay);
        return;
    }
    int32_t index = 0;
    // The delay comes from another machine, so it is limited here as Init limits the local one.
    if (GatewayInputBuffer* buffer = BufferOf(sender, index))
        buffer->StartPlayer(index, std::min(delay, kMaxInputDelay));
}

void DeterministicGateway::TickInput() {
    // Cleared first, so that a tick which is not running does not keep the last one's answer.
    m_tickChecked = false;
    if (!IsRunning())
        return;
    const uint32_t tick = m_simulation->GameTickCount();
    m_sync->HashFinishedBlock();
    // Comes after the finished trace block is hashed and before BeginTick, so that StopPlaybackAt
    // still finds the block that belongs to this check.
    CheckTick(tick);
    // A playback sends none: the recording holds them.
    if (tick % SyncManager::kChecksumPeriod == 0 && !m_playback) {
        if (auto* checksum = new InputMessage_Checksum()) {
            checksum->tick = tick;
            checksum->checksum = m_sync->CurrentChecksum();
            SendInputMessage(checksum);
        }
    }
    if (SyncTraceManager* traces = SyncTraceManager::Tracing())
        traces->BeginTick(tick);
    if (SyncTraceManager* traces = SyncTraceManager::Get())
        traces->SetScriptWindowOpen(true);
    m_sync->UpdateTracing();
}

void DeterministicGateway::CheckTick(uint32_t tick) {
    const bool log = IsTickChecksumLogOpen();
    // A check is made only when something uses it: the log, a recording, a playback or
    // m_keepTickChecks.
    m_tickChecked = log || m_recording || m_playback || m_keepTickChecks;
    if (!m_tickChecked)
        return;
    TickCheck& check = m_tickCheck;
    // The trace text is asked for only by a recording or by m_checkText; the hashes are enough for
    // a comparison.
    m_sync->MakeTickCheck(tick, m_recording != nullptr || m_checkText, check);
    if (log)
        AppendTickChecksum(check);
    if (m_recording)
        m_recording->WriteCheck(check);
    // A refused recording's verdict stands: later ticks are not compared.
    if (m_playback && !m_playbackDiffered && !m_playbackDamaged)
        CheckPlayedTick(check);
}

// Negative means finished. The count fires on falling below 0, so a start value of 2 calls
// OnInPlay on the third call.
void DeterministicGateway::CountStartTick() {
    if (m_startCountdown >= 0 && --m_startCountdown < 0) {
        m_startCountdown = -1;
        if (m_session != nullptr)
            m_session->OnInPlay();
    }
}

// Steers the number of queued heartbeats towards the target by at most one tick per check.
// CountStartTick comes before the early returns because it must run on every call, while the rest
// runs on every kDelayCheckPeriod-th.
void DeterministicGateway::AdjustInputDelay() {
    CountStartTick();
    if (--m_delayCheckCountdown > 0)
        return;
    m_delayCheckCountdown = kDelayCheckPeriod;
    // With m_delayBySync the host alone decides and sends the change as input, so all peers apply
    // it in the same slot; otherwise each peer decides for itself.
    if (m_delayBySync && m_session != nullptr && !m_session->IsLocalHost())
        return;
    const int32_t target = m_session != nullptr ? m_session->TargetDelay(m_delayBySync) : 1;
    m_inputDelay = uint32_t(std::clamp<int32_t>(target, 1, int32_t(kMaxInputDelay)));
    const int32_t queued = m_humanInputs ? m_humanInputs->CountQueuedHeartbeats(m_localPlayer) : 0;
    int change = 0;
    // Too few queued heartbeats are made up at once, too many only after more than
    // kOverTargetChecks checks in a row. With a target of 3, 2 queued adds a tick now, while 4
    // queued only raises the counter; a check at or below the target clears it.
    if (queued == int32_t(m_inputDelay)) {
        m_overTargetChecks = 0;
    } else if (queued < int32_t(m_inputDelay)) {
        m_overTargetChecks = 0;
        change = 1;
    } else if (++m_overTargetChecks > kOverTargetChecks) {
        m_overTargetChecks = 0;
        change = -1;
    }
    if (change == 0)
        return;
    if (m_delayBySync) {
        auto* message = new InputMessage_InputDelay();
        if (message != nullptr) {
            message->change = change > 0 ? InputMessage_InputDelay::kAddTick : InputMessage_InputDelay::kRemoveTick;
            SendInputMessage(message);
        }
    } else if (IsMultiplayer()) {
        pendingDelayChange += change;
    }
}

void DeterministicGateway::Pause() {
    // Counted before the message goes: a refusal met while it is inserted
    // drops this hold too.
    if (m_pauseCount++ != 0)
        return;
    if (GetGatewayHooks().setSceneRunning != nullptr)
        GetGatewayHooks().setSceneRunning(false);
    if (m_playback && !IsMultiplayer()) {
        // A playback drops local messages in SendInputMessage, so the pause is set on the buffer
        // directly.
        if (m_humanInputs)
            m_humanInputs->SetLocalPause(true);
    } else {
        SendInputMessage(new InputMessage_Pause());
    }
}

void DeterministicGateway::Unpause(bool force) {
    if (m_pauseCount == 0)
        return;
    // With 3 holds, a plain call leaves 2 and the game stays paused; force drops them all.
    m_pauseCount = force ? 0 : m_pauseCount - 1;
    if (m_pauseCount > 0)
        return;
    if (GetGatewayHooks().setSceneRunning != nullptr)
        GetGatewayHooks().setSceneRunning(true);
    if (m_playback && !IsMultiplayer()) {
        if (m_humanInputs)
            m_humanInputs->SetLocalPause(false);
    } else {
        // The same message type as in Pause: it switches the state, so exactly one may go out per
        // change between no hold and some.
        SendInputMessage(new InputMessage_Pause());
    }
}

void DeterministicGateway::RequestQuit(bool saveCheckpoint) {
    // Allowed while the start is pending too. Nothing ends here: the request is noted and Update
    // reports it once no pause is held.
    if (!IsRunning() && !m_startPending)
        return;
    const GatewayHooks& hooks = GetGatewayHooks();
    if (saveCheckpoint && hooks.writeCheckpoint != nullptr)
        hooks.writeCheckpoint();
    m_quitState = 1;
    if (hooks.stopSoundsAndRumble != nullptr)
        hooks.stopSoundsAndRumble();
}

void DeterministicGateway::CyclePlayer() {
    const int32_t humans = HumanPlayerCount();
    // Live play uses m_localPlayer to file its own input, so only a playback may move it. With 3
    // humans, 2 goes back to 0.
    if (IsRunning() && m_playback && humans > 0)
        m_localPlayer = (m_localPlayer + 1) % humans;
}

// ---- Recordings.

bool DeterministicGateway::StartPlayback(const String& directory, const String& name, bool debugCommands) {
    SetPlaybackVerdict(PlaybackVerdict::kNone);
    const String folder = RecordingDirectory(directory.CStr());
    String file = name;
    if (file.IsEmpty() && !FindNewestAutoRecording(folder, file)) {
        Trace::Printf(TT_Net, TL_Error, "Playback: '%s' holds no automatic recording; the game runs on live input",
                      DisplayPath(folder.CStr()).CStr());
        return false;
    }
    const String path = String::Concat(folder, file);
    m_playbackFile = OpenRecording(path);
    if (!m_playbackFile)
        return false;
    m_playback = true;
    m_playbackDebugCommands = debugCommands;
    m_playbackComplete = false;
    m_playbackDamaged = false;
    m_playbackPath = path;
    m_playbackTicksRead = 0;
    Trace::Printf(TT_Net, TL_Info, "Playing back '%s'", DisplayPath(path.CStr()).CStr());
    return true;
}

// Only the path is kept. The writer is made in Start, so a later call starts no recording, and
// neither does one made during a playback.
void DeterministicGateway::StartRecording(const String& path) { m_recordingPath = path; }

void DeterministicGateway::SendSurrender(int32_t team) {
    auto* message = new InputMessage_Surrender();
    message->team = uint32_t(team);
    SendInputMessage(message);
}

void DeterministicGateway::SendOptions(const String& optionsText) {
    // The text goes out unread; ApplyOptions parses it when its slot is taken, for the local
    // player as for any other.
    auto* message = new InputMessage_Options();
    message->options = optionsText;
    SendInputMessage(message);
}

uint32_t DeterministicGateway::TickCount() const { return m_simulation != nullptr ? m_simulation->GameTickCount() : 0; }

bool DeterministicGateway::ReadRecordedSetup() {
    // Read into a new object, so a recording that does not read leaves the current set-up as it
    // was. The local index is not part of the recording and is carried over.
    auto setup = std::make_unique<LobbyGameSetup>();
    if (!SerializeSetup(*m_playbackFile, setup->setup))
        return false;
    setup->localIndex = m_setup ? m_setup->localIndex : 0;
    // The rules make the players from the session's set-up: a playback
    // plays the recorded game's players (a networked game's too), not the
    // ones this machine's own session started with.
    if (m_session != nullptr)
        m_session->Setup() = setup->setup;
    m_setup = std::move(setup);
    return true;
}

// what and at name the damaged piece and its start, and cut chooses the wording. Setting
// m_playbackComplete stops further reading.
void DeterministicGateway::RefusePlayback(const char* what, int64_t at, bool cut) {
    Trace::Printf(TT_Net, TL_Error,
                  "Playback refused: the recording '%s' is damaged at byte %lld of %lld, in recorded tick %u: %s %s",
                  DisplayPath(m_playbackPath.CStr()).CStr(), static_cast<long long>(at),
                  static_cast<long long>(m_playbackFile->Size()), m_playbackTicksRead, what,
                  cut ? "runs past the end of the file (cut short, or a damaged length)"
                      : "does not read (a damaged type, length or value)");
    m_playbackDamaged = true;
    m_playbackComplete = true;
    SetPlaybackVerdict(PlaybackVerdict::kDamaged);
    if (!IsRunning()) {
        // Nothing was played yet: the game runs on live input.
        m_playback = false;
        m_playbackFile.reset();
        return;
    }
    // Once ticks have been played the game cannot change over to live input, so it quits, without
    // a checkpoint.
    RequestQuit(false);
}

// Reads slots up to and including the next heartbeat slot, then the check that follows it. Called
// again after the end or a refusal, it does nothing.
void DeterministicGateway::ReadRecordedTick() {
    if (!m_playbackFile || m_playbackComplete)
        return;
    const int32_t humans = HumanPlayerCount();
    const bool multiplayer = IsMultiplayer();
    bool heartbeat = false;
    while (!heartbeat && m_playbackFile->BytesLeft() > 0) {
        GatewayInputBuffer::Slot slot(kMEMTAG_TitleMisc);
        const int64_t slotAt = m_playbackFile->Position();
        // A slot holds at least one byte per player.
        const bool slotCut = m_playbackFile->BytesLeft() < uint64_t(std::max(humans, 0));
        if (!GatewayInputBuffer::ReadSlot(*m_playbackFile, humans, slot)) {
            RefusePlayback("a slot", slotAt, slotCut || m_playbackFile->HasError());
            return;
        }
        m_playbackTookInput = true;
        heartbeat = GatewayInputBuffer::IsHeartbeatSlot(slot);
        if (!multiplayer) {
            m_humanInputs->AppendRecordedSlot(slot);
        } else {
            // Each peer supplies only its own recorded input, as live input.
            const uint32_t local = uint32_t(m_localPlayer);
            for (uint32_t i = 0; i < slot.Count(); ++i) {
                InputMessage* message = slot[i];
                // Cleared because the message is about to be given away or deleted, and the slot
                // must not refer to it any longer.
                slot[i] = nullptr;
                if (i == local && message != nullptr)
                    SendToPeers(message);
                else
                    delete message;
            }
        }
        // A slot of commands has no check after it; only a heartbeat ends a tick.
        if (!heartbeat)
            continue;
        TickCheck check;
        const int64_t checkAt = m_playbackFile->Position();
        const CheckRead read = ReadTickCheck(*m_playbackFile, check);
        if (read == CheckRead::kCut || read == CheckRead::kDamaged) {
            RefusePlayback("its tick check", checkAt, read == CheckRead::kCut);
            return;
        }
        ++m_playbackTicksRead;
        // Queued and not compared here, because a networked playback reads ahead of the ticks it
        // plays. A result other than kRead that got this far counts the tick but leaves nothing to
        // compare.
        if (read == CheckRead::kRead)
            m_recordedChecks.push_back(std::move(check));
    }
    const int64_t size = m_playbackFile->Size();
    m_playbackProgress = size > 0 ? float(double(m_playbackFile->Position()) / double(size)) : 1.0f;
    if (m_playbackFile->BytesLeft() == 0) {
        Trace::Printf(TT_Net, TL_Info, "Playback complete");
        m_playbackComplete = true;
        // Asked here and in CheckPlayedTick, since either the end of the file or the last
        // comparison can come last.
        SayPlaybackAgreed();
    }
}

namespace {

// The line at index (from 0) of text, without its line feed; empty past the
// last.
String LineAt(const String& text, uint32_t index) {
    const char* at = text.CStr();
    for (uint32_t i = 0; i < index && at != nullptr; ++i) {
        at = std::strchr(at, '\n');
        at = at != nullptr ? at + 1 : nullptr;
    }
    // In "a\nb" index 1 gives "b" and index 2 gives the empty text.
    if (at == nullptr || *at == 0)
        return String();
    const char* end = std::strchr(at, '\n');
    return String(at, end != nullptr ? int(end - at) : -1);
}

// The index of the first line in which a and b differ.
uint32_t FirstDifferingLine(const String& a, const String& b) {
    uint32_t line = 0;
    const uint32_t common = std::min(a.Length(), b.Length());
    // Counts the line feeds in the part both share: "x\ny1" and "x\ny2" share "x\ny", so the
    // answer is 1. If one text is the start of the other, it is the line where the shorter one
    // ends.
    for (uint32_t i = 0; i < common && a[i] == b[i]; ++i)
        line += a[i] == '\n' ? 1 : 0;
    return line;
}

}  // namespace

void DeterministicGateway::CheckPlayedTick(const TickCheck& replayed) {
    // Checks of ticks this game never started (the recording's start) go.
    while (!m_recordedChecks.empty() && m_recordedChecks.front().tick < replayed.tick)
        m_recordedChecks.pop_front();
    // A check of a later tick stays queued until the game reaches that tick.
    if (m_recordedChecks.empty() || m_recordedChecks.front().tick != replayed.tick)
        return;
    // Moved out before pop_front destroys the queue's element.
    const TickCheck recorded = std::move(m_recordedChecks.front());
    m_recordedChecks.pop_front();
    ++m_checkedTicks;
    // A block hash says something only if both games were tracing; otherwise the checksum decides
    // alone.
    const bool bothTraced = recorded.traced && replayed.traced;
    if (recorded.checksum != replayed.checksum || (bothTraced && recorded.blockHash != replayed.blockHash)) {
        StopPlaybackAt(recorded, replayed);
        return;
    }
    SayPlaybackAgreed();
}

void DeterministicGateway::SayPlaybackAgreed() {
    // Agreement needs the whole file read, no check left over and at least one compared;
    // m_playbackAgreed keeps it from being said twice.
    if (!m_playbackComplete || !m_recordedChecks.empty() || m_playbackDiffered || m_playbackDamaged ||
        m_checkedTicks == 0 || m_playbackAgreed)
        return;
    m_playbackAgreed = true;
    Trace::Printf(TT_Net, TL_Info, "Playback agrees with the recording: %u ticks checked", m_checkedTicks);
    SetPlaybackVerdict(PlaybackVerdict::kAgreed);
}

void DeterministicGateway::SayPlaybackEnd() {
    // Speaks up only when no other verdict has been reached, so a difference, an agreement or
    // damage is not overwritten.
    if (!m_playback || m_playbackDiffered || m_playbackAgreed || m_playbackDamaged)
        return;
    if (!m_playbackTookInput) {
        // A recording's setup and checks are there, but a game whose rules
        // take no lock-step input reads none of them: it checked nothing,
        // which must not pass for agreement.
        Trace::Printf(TT_Net, TL_Info, "nothing to check: this game took no lock-step input");
        SetPlaybackVerdict(PlaybackVerdict::kNothingToCheck);
        return;
    }
    Trace::Printf(TT_Net, TL_Info, "Playback ended before every recorded check was compared: %u ticks checked, all agreed",
                  m_checkedTicks);
    SetPlaybackVerdict(PlaybackVerdict::kEndedEarly);
}

void DeterministicGateway::StopPlaybackAt(const TickCheck& recorded, const TickCheck& replayed) {
    // From here IsTickReady answers false, so no further tick runs while the quit is on its way.
    m_playbackDiffered = true;
    m_playbackComplete = true;
    SetPlaybackVerdict(PlaybackVerdict::kDiffered);
    String text = String::Format("Playback desync in tick %u!  Recorded checksum=%08X, replayed checksum=%08X",
                                 replayed.tick, recorded.checksum, replayed.checksum);
    const SyncTraceManager* traces = SyncTraceManager::Get();
    // From least to most detail: no trace on one side, a trace without text in the recording, then
    // both texts compared. If the block hashes are equal and only the checksums differ, the first
    // line stands alone.
    if (!recorded.traced || !replayed.traced) {
        text.Append("\nNo trace line to compare: the sync trace was off when the game was ");
        text.Append(!recorded.traced ? "recorded" : "played back");
    } else if (recorded.trace.IsEmpty() && recorded.blockHash != replayed.blockHash) {
        text.Append("\nThe recording carries no trace text for this tick");
    } else if (traces != nullptr && recorded.blockHash != replayed.blockHash) {
        const String& block = traces->CurrentBlock();
        const uint32_t line = FirstDifferingLine(recorded.trace, block);
        // Lines are counted from 0 inside and shown from 1.
        text.AppendString(String::Format("\nFirst differing trace line %u:\nrecorded: %s\nreplayed: %s", line + 1,
                                         LineAt(recorded.trace, line).CStr(), LineAt(block, line).CStr()));
    }
    Trace::Printf(TT_Net, TL_Error, "%s\nThe playback stops here", text.CStr());
    RequestQuit(false);
}

// ---- Player drop.

void DeterministicGateway::OnSyncRequest(int32_t player) {
    const int32_t humans = HumanPlayerCount();
    if (player < 0 || player >= humans || !m_humanInputs) {
        Trace::Printf(TT_Net, TL_Warning, "DeterministicGateway: a drop request for player %d of %d is ignored", player,
                      humans);
        return;
    }
    if (m_session != nullptr)
        m_session->DisconnectPlayer(player);
    // A repeated request still disconnects the player but is not answered a second time.
    if (IsDropRequested(player))
        return;
    m_dropRequests.PushBack(player);
    // The new request can settle older ones: AgreedDropSlot no longer waits for this player's
    // column, so a row that lacked only its report is now complete.
    FinishDrops();
    if (m_session != nullptr) {
        Array<const InputMessage*> inputs;
        int32_t first = 0;
        m_humanInputs->CollectPlayerInputs(player, inputs, first);
        m_session->SendMessage(new NetMsgSyncResponse(uint32_t(player), first, inputs));
    }
    // Responses that overtook the request are taken now, in arrival order.
    std::vector<HeldResponse> held;
    // Taken off the list first and applied afterwards, so the list is not being walked while
    // responses take effect.
    for (auto it = m_heldResponses.begin(); it != m_heldResponses.end();) {
        if (it->player == player) {
            held.push_back(std::move(*it));
            it = m_heldResponses.erase(it);
        } else {
            ++it;
        }
    }
    for (const HeldResponse& response : held)
        ApplySyncResponse(response.player, response.sender, response.baseSlot, response.entries);
}

void DeterministicGateway::OnSyncResponse(int32_t player, int32_t sender, int32_t baseSlot,
                                          const Array<Array<uint8_t>>& entries) {
    const int32_t humans = HumanPlayerCount();
    if (player < 0 || player >= humans || sender < 0 || sender >= humans) {
        Trace::Printf(TT_Net, TL_Warning, "DeterministicGateway: a drop response about player %d from %d is ignored",
                      player, sender);
        return;
    }
    if (!IsDropRequested(player)) {
        // Only the host's request opens a drop; keep one response per peer
        // until it comes.
        for (const HeldResponse& response : m_heldResponses)
            if (response.player == player && response.sender == sender)
                return;
        m_heldResponses.push_back({player, sender, baseSlot, entries});
        return;
    }
    ApplySyncResponse(player, sender, baseSlot, entries);
}

void DeterministicGateway::ApplySyncResponse(int32_t player, int32_t sender, int32_t baseSlot,
                                             const Array<Array<uint8_t>>& entries) {
    if (uint32_t(player) >= m_dropTable.Count() || uint32_t(sender) >= m_dropTable[uint32_t(player)].Count())
        return;
    // A reference into the table, so the table must not be resized before it is written. A value
    // of 0 or more means this sender has reported, and a second response is ignored.
    int32_t& reported = m_dropTable[uint32_t(player)][uint32_t(sender)];
    if (reported >= 0)
        return;
    int32_t last = -1;
    for (uint32_t i = 0; i < entries.Count(); ++i) {
        // Entry i belongs to slot baseSlot + i: with base 40, three entries cover 40 to 42. Slots
        // before the buffer's first have already been taken and are skipped.
        const int32_t slot = baseSlot + int32_t(i);
        if (entries[i].IsEmpty() || slot < m_humanInputs->FirstSlotNumber())
            continue;
        MemReader reader(entries[i].Data(), entries[i].Count());
        InputMessage* message = InputMessage::Read(reader, player);
        if (message == nullptr)
            continue;
        // What follows in the entry is the heartbeat's supplement.
        if (reader.BytesLeft() > 0) {
            InputMessage* supplement = InputMessage::Read(reader, player);
            // Attached only to a heartbeat that has none yet; anything else is freed here.
            if (supplement != nullptr && supplement->Type() == kInputMsg_PadSupplement &&
                IsHeartbeatType(message->Type()) && message->Supplement() == nullptr)
                message->AttachSupplement(supplement);
            else
                delete supplement;
        }
        m_humanInputs->InsertAtSlot(player, message, slot);
        last = slot;
    }
    // A sender with nothing usable still has to count as having reported, so the first slot number
    // is entered in place of -1.
    reported = last >= 0 ? last : m_humanInputs->FirstSlotNumber();
    const int32_t agreed = AgreedDropSlot(player);
    if (agreed >= 0)
        RemoveDroppedPlayer(player, agreed);
}

// Takes the highest slot reported for player, or -1 while a report is missing. For player 2 of 4
// with the row {57, 60, -1, 58}, column 2 is skipped as dropped itself, and the answer is 60.
// Without a row, as in a playback, it is 0, which removes the player at once.
int32_t DeterministicGateway::AgreedDropSlot(int32_t player) const {
    if (player < 0 || uint32_t(player) >= m_dropTable.Count())
        return 0;
    const Array<int32_t>& row = m_dropTable[uint32_t(player)];
    int32_t agreed = 0;
    for (uint32_t column = 0; column < row.Count(); ++column) {
        if (IsDropRequested(int32_t(column)))
            continue;
        if (row[column] < 0)
            return -1;
        agreed = std::max(agreed, row[column]);
    }
    return agreed;
}

void DeterministicGateway::FinishDrops() {
    const int32_t humans = HumanPlayerCount();
    for (int32_t player = 0; player < humans; ++player) {
        // Players already excluded are passed over, so a removal is not announced again.
        if (!IsDropRequested(player) || m_humanInputs->IsExcluded(player))
            continue;
        const int32_t agreed = AgreedDropSlot(player);
        if (agreed >= 0)
            RemoveDroppedPlayer(player, agreed);
    }
}

void DeterministicGateway::RemoveDroppedPlayer(int32_t player, int32_t slot) {
    // Every peer excludes the player from its own buffer, but only the host sends the removal,
    // since ApplyInputMessage refuses it from anyone else. afterSlot carries the agreed slot
    // along.
    if (m_session != nullptr && m_session->IsLocalHost()) {
        auto* removal = new InputMessage_RemovePlayer();
        if (removal != nullptr) {
            removal->player = uint32_t(player);
            removal->afterSlot = uint32_t(slot);
            SendInputMessage(removal);
        }
    }
    m_humanInputs->Exclude(player);
}

}  // namespace Yx
