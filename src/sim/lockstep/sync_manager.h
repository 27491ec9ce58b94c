// SyncManager: the desync checker of one lock-step gateway. Every 30 ticks
// each player puts a checksum of its simulation into its lock-step input;
// when two players' sums of one tick differ, the desync is handled once per
// session: logged and the game quits. It also switches the sync traces on
// and off, writes the input trace of every slot the gateway takes and, while
// it lives, traces the messages delivered to the Game world.
//
// Detailed checksums: while switched on, every Game-world tick ends with a
// list of checksums over separate parts of the world (sync_checksums.h)
// sent to every peer. The gateway waits at the oldest tick record until it
// is complete and compares it once per arming of the switch; when the lists
// differ, each peer sends a report of the differing parts in detail.
//
// Owned by its gateway. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/date_time.h"
#include "core/string.h"
#include "sim/lockstep/desync_upload.h"
#include "sim/lockstep/gateway_input_buffer.h"

namespace Yx {

class DeterministicGateway;
class File;
class PhysicsWorld;
class SyncTraceManager;
class Thread;
struct TickCheck;

class SyncManager {
public:
    static constexpr uint32_t kChecksumPeriod = 30;
    // The time stamp of a log name (the local time unless replaced).
    using Clock = void (*)(DateTime& now);
    static Clock SetClock(Clock clock);
    // Writes a description of the session into the open desync log.
    using ContextDump = void (*)(File& log);

    // Makes the process's trace manager when there is none (and then
    // deletes it with itself).
    SyncManager(DeterministicGateway& gateway, bool tracesWanted);
    ~SyncManager();
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    // While tracing: label and the hashes of the physics world's four
    // sections on one trace line (the Game world's physics step calls it
    // before and after its step).
    static void TracePhysicsWorld(const PhysicsWorld& physics, const char* label);

    // The start of every Game tick: while tracing, the trace block of the
    // tick that ended (and the inputs taken since) goes into the running
    // trace hash, so that every line of every tick reaches the checksums.
    void HashFinishedBlock();
    // The state checksum of the simulation now (sync_checksums.h).
    uint32_t StateChecksum();
    // The periodic checksum of the current tick: the running hash of the
    // trace text (0 without tracing) XOR the state checksum.
    uint32_t CurrentChecksum();
    // The check of the tick starting now (the finished block's hash and,
    // with withText, its text while tracing).
    void MakeTickCheck(uint32_t tick, bool withText, TickCheck& check);
    // The running hash of the trace text so far (1 before any).
    uint32_t TraceHash() const { return m_traceHash; }
    // A player's periodic checksum, applied in the same tick on every peer.
    // A sum of 0 counts as not received.
    void RecordChecksum(int32_t player, uint32_t tick, uint32_t sum);
    // The detailed-checksum barrier: true while detailed lists are off;
    // else false until the oldest tick record is complete, then the
    // comparison of its lists decides (once per arming).
    bool CanProceed();
    // The detailed list of the tick ending now, to every peer (only with
    // detailed checksums on, in a multiplayer session).
    void SendTickChecksums();
    // A peer's detailed list goes into the oldest record that lacks it.
    void ReceiveChecksumList(int32_t sender, const Array<uint32_t>& list);
    void ReceiveDesyncReport(int32_t sender, const Array<uint32_t>& report);
    // Switching re-arms the comparison.
    void SetDetailedChecksums(bool on);
    bool DetailedChecksums() const { return m_detailedChecksums; }
    bool IsDetailedCompared() const { return m_detailedCompared; }
    bool IsDetailedAgreed() const { return m_detailedAgreed; }
    uint32_t TickRecordCount() const { return m_checksumLists.Count(); }
    // The peers' reports by player (an absent one is null).
    const Array<uint32_t>* DesyncReport(int32_t player) const;
    // Tracing follows tracesWanted in a multiplayer session, a recording and
    // a playback (whose checks then carry the trace), and is off otherwise.
    void UpdateTracing();
    // The input trace of one taken slot (while tracing).
    void TraceInputSlot(const GatewayInputBuffer::Slot& slot);

    void SetContextDump(ContextDump dump) { m_contextDump = dump; }
    // The uploader record the game layer fills when the game starts; an
    // upload copies it when it starts.
    DesyncUploadSettings& Upload() { return m_upload; }
    // The thread of this session's upload, null before one; it is not
    // waited for (deleting the manager lets it finish on its own).
    Thread* UploadThread() const { return m_uploadThread; }
    // The data version and its text, for the log headers.
    void SetDataVersion(uint32_t version, const String& info);
    // The name of the current log ("DesyncLogs\..."), empty before one.
    const String& LogName() const { return m_logName; }

    bool TracesWanted() const { return m_tracesWanted; }
    void SetTracesWanted(bool wanted) { m_tracesWanted = wanted; }
    bool IsDesyncHandled() const { return m_desyncHandled; }
    bool IsProcessLogWritten() const { return m_processLogWritten; }
    uint32_t ChecksumRecordCount() const { return m_history.Count(); }

private:
    struct TickSums {
        uint32_t tick = 0;
        Array<uint32_t> sums;
    };
    // A player's list or report; present is false for an empty entry.
    struct Entry {
        bool present = false;
        Array<uint32_t> words;
    };
    static void Store(Array<Entry>& entries, int32_t player, const Array<uint32_t>& words);
    void CompareOldestRecord();
    // Makes the name into m_logName, opens it and writes the header; the
    // file stays null when it cannot be opened.
    void OpenLog(bool processLog);
    void CloseLog();
    // The first present report against each following one until one
    // comparison succeeds, into the open log; then the reports are dropped.
    void WriteReportComparisons();
    // Every peer's report is in: the process log, then the session ends.
    void WriteProcessLog();
    // The desync dialog and the quit of the session.
    void EndSession();
    void WriteLog(const char* text, uint32_t length);
    void OnDesync(uint32_t tick, int32_t player, uint32_t sum, int32_t other, uint32_t otherSum);

    static inline int s_liveManagers = 0;  // main thread

    DeterministicGateway& m_gateway;
    SyncTraceManager* m_ownedTraces = nullptr;
    Array<TickSums> m_history;
    uint32_t m_traceHash = 1;
    Array<Array<Entry>> m_checksumLists;
    Array<Entry> m_desyncReports;
    String m_logName;
    File* m_logFile = nullptr;
    ContextDump m_contextDump = nullptr;
    DesyncUploadSettings m_upload;
    Thread* m_uploadThread = nullptr;
    uint32_t m_dataVersion = 0;
    String m_dataInfo;
    bool m_tracesWanted;
    bool m_detailedChecksums = false;
    bool m_detailedCompared = false;
    bool m_detailedAgreed = false;
    bool m_processLogWritten = false;
    bool m_desyncHandled = false;
};

}  // namespace Yx
