// Start-up of the lock-step gateway: the session's gateway factory (which
// starts a playback or a recording as configured) and the
// Game world's per-tick calls (the gateway's input step at the start of a
// tick, the sync manager's checksums at its end), both installed at static
// initialisation.
#include "net/game_session.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/input_recording.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/lockstep/sync_trace_manager.h"
#include "sim/sim_hooks.h"

namespace Yx {

namespace {

SessionGateway* MakeGateway(GameSession& session) {
    auto* gateway = new DeterministicGateway(&session);
    const RecordingSettings& recording = GetRecordingSettings();
    if (recording.mode == kRecordingPlayback) {
        gateway->StartPlayback(recording.directory, recording.playbackFilename, recording.playbackDebugCommands);
    } else if (recording.mode == kRecordingRecord) {
        const String folder = RecordingDirectory(recording.directory.CStr());
        const String name =
            recording.recordFilename.IsEmpty() ? NextAutoRecordingName(folder) : recording.recordFilename;
        gateway->StartRecording(String::Concat(folder, name));
    }
    return gateway;
}

void TickInput() {
    if (DeterministicGateway* gateway = DeterministicGateway::Current())
        gateway->TickInput();
}

void SendTickChecksums() {
    if (DeterministicGateway* gateway = DeterministicGateway::Current())
        gateway->Sync().SendTickChecksums();
    if (SyncTraceManager* traces = SyncTraceManager::Get())
        traces->SetScriptWindowOpen(false);
}

const bool g_installed = [] {
    SetGatewayFactory(MakeGateway);
    SessionHooks hooks = GetSessionHooks();
    hooks.tickInput = TickInput;
    hooks.sendTickChecksums = SendTickChecksums;
    SetSessionHooks(hooks);
    return true;
}();

}  // namespace

}  // namespace Yx
