/*
 * Detects that the peers' simulations have diverged, logs the evidence and ends the session. One
 * path compares a single checksum per player and tick: RecordChecksum finds a mismatch and
 * OnDesync writes the log. The other, while detailed checksums are on, collects whole lists;
 * CanProceed holds the game until the oldest record is complete, CompareOldestRecord sends a
 * report if it differs, and the collected reports lead to WriteProcessLog. Both paths share the
 * log file, the stored reports and m_desyncHandled, which lets only the first of them end the
 * session. The trace functions feed the process-wide sync trace, whose running hash enters the
 * checksums.
 */
#include "sim/lockstep/sync_manager.h"

#include <bit>

#include "core/hash.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/thread.h"
#include "core/trace.h"
#include "net/game_session.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/message.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/entity/sync_trace_text.h"
#include "object/reflection/rtti_type.h"
#include "resources/files/display_path.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "sim/lockstep/desync_log.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/input_recording.h"
#include "sim/lockstep/lockstep_net_messages.h"
#include "sim/lockstep/lockstep_simulation.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/lockstep/sync_trace_manager.h"

namespace Yx {

namespace {

// The sync trace's byte hash of a message's wire form.
uint32_t WireHash(InputMessage& message, uint32_t& size) {
    ArrayWriter writer(kMEMTAG_SyncTrace);
    InputMessage::Write(writer, message);
    size = writer.Bytes().Count();
    return HashBlock(1, writer.Bytes().Data(), size);
}

bool SameWords(const Array<uint32_t>& a, const Array<uint32_t>& b) {
    if (a.Count() != b.Count())
        return false;
    for (uint32_t i = 0; i < a.Count(); ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

const char* NameOrUnknown(const Name& name) { return name.IsEmpty() ? "?" : name.CStr(); }

// An entity's two names are its name and "?"; a component's are its
// entity's name and its own type name.
const Entity* NamesOf(const RTTIObject* object, const char*& first, const char*& second) {
    first = "?";
    second = "?";
    if (object == nullptr)
        return nullptr;
    if (object->IsA(Entity::StaticType())) {
        const auto* entity = static_cast<const Entity*>(object);
        first = NameOrUnknown(entity->GetName());
        return entity;
    }
    if (object->IsA(Component::StaticType())) {
        const Entity* entity = static_cast<const Component*>(object)->GetEntity();
        if (entity != nullptr)
            first = NameOrUnknown(entity->GetName());
        second = NameOrUnknown(object->GetType().GetName());
        // A component without an entity returns null here, and TraceMessage then writes nothing
        // for it as a recipient.
        return entity;
    }
    return nullptr;
}

// Four lines per message delivered to the Game world while tracing is on.
void TraceMessage(const Message& message, const RTTIObject& recipient) {
    const char* recipient1 = nullptr;
    const char* recipient2 = nullptr;
    const Entity* target = NamesOf(&recipient, recipient1, recipient2);
    if (target == nullptr || !IsSyncTraced(target->GetWorld()))
        return;
    const EntityWorld* world = target->GetWorld();
    const char* sender1 = nullptr;
    const char* sender2 = nullptr;
    // The message's subject entity stands for its sender.
    NamesOf(const_cast<Message&>(message).GetEntity(), sender1, sender2);
    WriteSyncTraceLine(world, "RTTI Message");
    WriteSyncTraceLine(world, "Sender", sender1, sender2);
    WriteSyncTraceLine(world, "Message", NameOrUnknown(message.GetType().GetName()));
    WriteSyncTraceLine(world, "Recipient", recipient1, recipient2);
}

SyncManager::Clock g_clock = DateTime::Now;

}  // namespace

// The clock is shared by all managers of the process. Null restores DateTime::Now, and the
// returned clock lets the caller put the previous one back.
SyncManager::Clock SyncManager::SetClock(Clock clock) {
    const Clock previous = g_clock;
    g_clock = clock != nullptr ? clock : DateTime::Now;
    return previous;
}

// The values are only stored; they reach the log's name and header when OpenLog runs, so they must
// be set before that.
void SyncManager::SetDataVersion(uint32_t version, const String& info) {
    m_dataVersion = version;
    m_dataInfo = info;
}

// Without a session the gateway supplies the local player and both ids are 0. If the file cannot
// be opened, m_logFile stays null and the later WriteLog calls drop their text, so callers need
// not check.
void SyncManager::OpenLog(bool processLog) {
    DesyncLogInfo info;
    GameSession* session = m_gateway.Session();
    info.localPlayer = session != nullptr ? session->LocalPlayerIndex() : m_gateway.LocalPlayerIndex();
    info.sessionGuid = session != nullptr ? session->SessionGuid() : 0;
    info.syncId = session != nullptr ? session->SyncId() : 0;
    info.dataVersion = m_dataVersion;
    info.dataInfo = m_dataInfo;
    info.buildFingerprint = DesyncBuildFingerprint();
    DateTime now;
    g_clock(now);
    m_logName = DesyncLogName(info, now, processLog);
    m_logFile = File::Open(m_logName.CStr(), File::kCreateOrReplace | File::kWrite, kRootWrite);
    if (m_logFile == nullptr) {
        Trace::Printf(TT_Net, TL_Error, "Desync log %s could not be opened", DisplayPath(m_logName.CStr()).CStr());
        return;
    }
    const String header = DesyncLogHeader(info);
    WriteLog(header.CStr(), header.Length());
}

// Does nothing when no log is open. m_logName is kept, because the upload started after closing
// still needs it.
void SyncManager::CloseLog() {
    if (m_logFile == nullptr)
        return;
    delete m_logFile;  // closes it
    m_logFile = nullptr;
}

void SyncManager::WriteLog(const char* text, uint32_t length) {
    if (m_logFile != nullptr && length > 0)
        m_logFile->Write(text, length);
}

SyncManager::SyncManager(DeterministicGateway& gateway, bool tracesWanted)
    : m_gateway(gateway),
      m_history(kMEMTAG_TitleMisc),
      m_checksumLists(kMEMTAG_SyncTrace),
      m_desyncReports(kMEMTAG_SyncTrace),
      m_tracesWanted(tracesWanted) {
    // The trace manager is process-wide, so a manager creates one only when none exists, and only
    // that one is deleted in the destructor.
    if (SyncTraceManager::Get() == nullptr)
        m_ownedTraces = new SyncTraceManager();
    if (s_liveManagers++ == 0)
        SetMessageTraceHook(TraceMessage);
}

SyncManager::~SyncManager() {
    CloseLog();
    delete m_uploadThread;
    // In-process peers share the one hook until the last of them goes.
    if (--s_liveManagers == 0)
        SetMessageTraceHook(nullptr);
    delete m_ownedTraces;
}

void SyncManager::TracePhysicsWorld(const PhysicsWorld& physics, const char* label) {
    SyncTraceManager* traces = SyncTraceManager::Tracing();
    if (traces == nullptr)
        return;
    uint32_t hashes[4];
    PhysicsSectionHashes(physics, hashes);
    traces->AppendValuesLine(label, hashes, 4);
}

// The previous hash is the start value of the next, so the result depends on all blocks hashed
// before and on their order. Peers must therefore call this at the same points of the tick.
void SyncManager::HashFinishedBlock() {
    if (SyncTraceManager* traces = SyncTraceManager::Tracing())
        m_traceHash = traces->HashCurrentBlock(m_traceHash);
}

uint32_t SyncManager::StateChecksum() { return m_gateway.Simulation().StateChecksum(); }

// With tracing off the trace part is 0 and the state checksum passes through unchanged. Unlike
// StateChecksum, the result can thus depend on whether this machine is tracing.
uint32_t SyncManager::CurrentChecksum() {
    return (SyncTraceManager::Tracing() != nullptr ? m_traceHash : 0) ^ StateChecksum();
}

// The block is hashed from 1 and not from m_traceHash, so the value covers the current block alone
// and the running hash is left as it was. Without tracing the block hash is 0 and traced is false.
void SyncManager::MakeTickCheck(uint32_t tick, bool withText, TickCheck& check) {
    check.tick = tick;
    check.checksum = StateChecksum();
    SyncTraceManager* traces = SyncTraceManager::Tracing();
    check.traced = traces != nullptr;
    check.blockHash = traces != nullptr ? traces->HashCurrentBlock(1) : 0;
    // Into the check's own storage, which a check made every tick keeps.
    check.trace.Empty();
    if (traces != nullptr && withText) {
        const String& block = traces->CurrentBlock();
        check.trace.Append(block.CStr(), int(block.Length()));
    }
}

// Files a player's checksum under its tick and compares it with those already there. If player 0
// gave A and player 2 now gives B, the sums are A, 0, B: slot 1 is skipped as not yet received,
// and slot 0 triggers OnDesync.
void SyncManager::RecordChecksum(int32_t player, uint32_t tick, uint32_t sum) {
    if (player < 0)
        return;
    // The test keeps the unsigned subtraction from wrapping in the first ticks, which would make
    // the loop discard valid records. A record exactly kChecksumPeriod ticks old is kept. Only the
    // front is examined, so an old record appended behind a newer one stays until that one goes.
    if (tick >= kChecksumPeriod)
        while (!m_history.IsEmpty() && m_history[0].tick < tick - kChecksumPeriod)
            m_history.RemoveAt(0);
    TickSums* record = nullptr;
    // Searched from the newest record backwards, since checksums normally arrive for recent ticks.
    for (uint32_t i = m_history.Count(); i-- > 0;)
        if (m_history[i].tick == tick) {
            record = &m_history[i];
            break;
        }
    if (record == nullptr) {
        m_history.PushBack(TickSums{tick, Array<uint32_t>(kMEMTAG_TitleMisc)});
        record = &m_history.Back();
    }
    Array<uint32_t>& sums = record->sums;
    // Players not heard from yet get 0, which the comparison below treats as no checksum.
    while (sums.Count() <= uint32_t(player))
        sums.PushBack(0);
    sums[uint32_t(player)] = sum;
    for (uint32_t other = 0; other < sums.Count(); ++other)
        if (sums[other] != 0 && sum != 0 && sums[other] != sum) {
            OnDesync(tick, player, sum, int32_t(other), sums[other]);
            return;
        }
}

void SyncManager::OnDesync(uint32_t tick, int32_t player, uint32_t sum, int32_t other, uint32_t otherSum) {
    // A desync usually shows in several checksums and ticks; only the first one is logged and ends
    // the session.
    if (m_desyncHandled)
        return;
    m_desyncHandled = true;
    // Every peer applies the mismatching checksum in the same tick, so each
    // switches its detailed lists on locally in that tick.
    SetDetailedChecksums(true);
    // Remembers whether the log was opened here, so that one already open is not closed by this
    // method's normal path.
    const bool opened = m_logFile == nullptr;
    if (opened)
        OpenLog(false);
    if (m_contextDump != nullptr && m_logFile != nullptr)
        m_contextDump(*m_logFile);
    const String line = String::Format("Desync in tick %u!  Player %d checksum=%x, Player %d checksum=%x\n", tick,
                                       player, sum, other, otherSum);
    Trace::Printf(TT_Net, TL_Error, "%s", line.CStr());
    WriteLog(line.CStr(), line.Length());
    if (m_logFile != nullptr) {
        ArrayWriter traces(kMEMTAG_SyncTrace);
        if (SyncTraceManager* manager = SyncTraceManager::Get())
            manager->Dump(traces, true);
        WriteLog(reinterpret_cast<const char*>(traces.Bytes().Data()), traces.Bytes().Count());
    }
    // The count has to be written first, because WriteReportComparisons clears the reports.
    const String reports = String::Format("nM=%u\n", m_desyncReports.Count());
    WriteLog(reports.CStr(), reports.Length());
    WriteReportComparisons();
    // Taken before CloseLog sets m_logFile to null; otherwise the upload below would never start
    // for a log opened here.
    const bool logged = m_logFile != nullptr;
    if (opened)
        CloseLog();
    // Nothing to send without a log; the thread gets its own copy of the
    // record and the name, since the session ends below.
    if (m_upload.enabled && logged && m_uploadThread == nullptr) {
        CloseLog();
        m_uploadThread = StartDesyncUpload(m_upload, m_logName);
    }
    EndSession();
}

// Pads with absent entries so that the index equals the player: a first entry from player 2 gives
// absent, absent, present. A second one from the same player replaces the first.
void SyncManager::Store(Array<Entry>& entries, int32_t player, const Array<uint32_t>& words) {
    while (entries.Count() <= uint32_t(player))
        entries.PushBack(Entry{false, Array<uint32_t>(kMEMTAG_SyncTrace)});
    entries[uint32_t(player)].present = true;
    entries[uint32_t(player)].words = words;
}

// Setting the value it already has changes nothing; a real switch forgets the last comparison, so
// CanProceed has to compare a record again before it lets the game go on.
void SyncManager::SetDetailedChecksums(bool on) {
    if (on == m_detailedChecksums)
        return;
    m_detailedCompared = false;
    m_detailedChecksums = on;
}

void SyncManager::SendTickChecksums() {
    GameSession* session = m_gateway.Session();
    if (!m_detailedChecksums || session == nullptr || !m_gateway.IsMultiplayer())
        return;
    // Created only after the checks above, since SendMessage is the only thing here that takes the
    // message over.
    auto* message = new NetMsgChecksum();
    m_gateway.Simulation().BuildChecksumList(m_traceHash, message->entries);
    session->SendMessage(message);
}

// The lists carry no tick, so they are matched by arrival order: a list goes into the oldest
// record that lacks this sender. If player 0 sends twice before player 1 sends once, player 0
// fills records 0 and 1, and player 1's list joins record 0. This relies on peers sending one list
// per tick in order.
void SyncManager::ReceiveChecksumList(int32_t sender, const Array<uint32_t>& list) {
    if (sender < 0)
        return;
    for (Array<Entry>& record : m_checksumLists)
        if (record.Count() <= uint32_t(sender) || !record[uint32_t(sender)].present) {
            Store(record, sender, list);
            return;
        }
    m_checksumLists.PushBack(Array<Entry>(kMEMTAG_SyncTrace));
    Store(m_checksumLists.Back(), sender, list);
}

void SyncManager::ReceiveDesyncReport(int32_t sender, const Array<uint32_t>& report) {
    if (sender >= 0)
        Store(m_desyncReports, sender, report);
}

// The pointer refers into m_desyncReports and must not be kept across a further report or a
// WriteReportComparisons call, which clears them.
const Array<uint32_t>* SyncManager::DesyncReport(int32_t player) const {
    if (player < 0 || uint32_t(player) >= m_desyncReports.Count() || !m_desyncReports[uint32_t(player)].present)
        return nullptr;
    return &m_desyncReports[uint32_t(player)].words;
}

void SyncManager::EndSession() {
    // The dialog hook may be unset; the session ends all the same.
    if (const auto show = GetGatewayHooks().showModalDialog)
        show("kLC_TitleError", "kLC_ErrorDesync", 1);
    m_gateway.Unpause(true);
    m_gateway.RequestQuit(false);
}

// Compares the first report present with each later one until a comparison succeeds. With reports
// from players 0, 2 and 3, it tries 0 with 2, and 0 with 3 only if that fails. Clearing at the end
// keeps the same reports from being logged twice.
void SyncManager::WriteReportComparisons() {
    int32_t first = -1;
    for (uint32_t i = 0; i < m_desyncReports.Count(); ++i) {
        if (!m_desyncReports[i].present)
            continue;
        if (first < 0) {
            first = int32_t(i);
            continue;
        }
        String text("", -1, kMEMTAG_SyncTrace);
        const bool compared = m_gateway.Simulation().CompareReports(text, m_desyncReports[uint32_t(first)].words,
                                                                    m_desyncReports[i].words, SyncTraceManager::Get());
        WriteLog(text.CStr(), text.Length());
        if (compared)
            break;
    }
    m_desyncReports.Clear();
}

void SyncManager::WriteProcessLog() {
    const bool opened = m_logFile == nullptr;
    if (opened)
        OpenLog(true);
    WriteReportComparisons();
    if (opened)
        CloseLog();
    m_processLogWritten = true;
    // A halted game without a word to the player would wait for ever: the
    // detailed mismatch ends the session as a periodic one does.
    if (!m_desyncHandled) {
        m_desyncHandled = true;
        EndSession();
    }
}

// Returning false halts the lock-step game. With detailed checksums on it waits for a complete
// record, compares it once, and then keeps returning true or false according to that result. After
// a mismatch it stays false even once the log is written, as the session is ending by then.
bool SyncManager::CanProceed() {
    if (!m_detailedChecksums)
        return true;
    if (!m_detailedCompared) {
        if (m_checksumLists.IsEmpty())
            return false;
        for (const Entry& entry : m_checksumLists[0])
            if (!entry.present)
                return false;
        // The comparison reads record 0 in place, so the removal has to follow it.
        CompareOldestRecord();
        m_checksumLists.RemoveAt(0);
    }
    if (m_detailedAgreed)
        return true;
    if (!m_processLogWritten && !m_desyncReports.IsEmpty()) {
        bool complete = true;
        for (const Entry& entry : m_desyncReports)
            complete = complete && entry.present;
        if (complete)
            WriteProcessLog();
    }
    return false;
}

// Expects a record whose entries are all present, which CanProceed checks. Each list is compared
// with player 0's, and the first that differs is reported, with the details taken from this peer's
// own world.
void SyncManager::CompareOldestRecord() {
    const Array<Entry>& record = m_checksumLists[0];
    const Array<uint32_t>& first = record[0].words;
    const Array<uint32_t>* differing = nullptr;
    for (uint32_t i = 1; i < record.Count() && differing == nullptr; ++i)
        if (!SameWords(record[i].words, first))
            differing = &record[i].words;
    m_detailedAgreed = differing == nullptr;
    m_detailedCompared = true;
    if (differing == nullptr)
        return;
    LockstepSimulation& simulation = m_gateway.Simulation();
    const uint32_t lists = simulation.TickListCount();
    auto* message = new NetMsgDesync();
    // With T = 3 and lists differing at 2 and 7, the report is 4, 2, the count and hashes of list
    // 1, then 7 alone, since a generator word has no details. Lists that do not have T + 6 entries
    // leave the report empty, but it is still sent.
    BuildDesyncReport(
        first, *differing, lists, lists + 6,
        [&simulation](uint32_t index, Array<uint32_t>& report) { simulation.AppendChecksumDetails(index, report); },
        message->words);
    Trace::Printf(TT_Net, TL_Error, "Detailed checksums of one tick differ: %u report words", message->words.Count());
    // The session takes the message over; without one it has to be deleted here.
    if (GameSession* session = m_gateway.Session())
        session->SendMessage(message);
    else
        delete message;
}

void SyncManager::UpdateTracing() {
    SyncTraceManager* traces = SyncTraceManager::Get();
    if (traces == nullptr)
        return;
    const bool wanted = m_gateway.TracesTicks() && m_tracesWanted;
    // Acts only on a change, so the hooks are not installed again on every call while the wish
    // stays the same.
    if (wanted == traces->IsEnabled())
        return;
    if (wanted) {
        traces->InstallHooks();
        traces->Reserve();
    } else {
        traces->Disable();
    }
}

// Builds the whole block in one scratch text and appends it in one go: the tick, a line for each
// player's input or its absence, then the generator word and the time. Peers with equal inputs and
// state write equal text, so the first differing line shows what diverged.
void SyncManager::TraceInputSlot(const GatewayInputBuffer::Slot& slot) {
    SyncTraceManager* traces = SyncTraceManager::Tracing();
    if (traces == nullptr)
        return;
    SyncTraceLine scratch(">>> SimTick  ");
    String& text = scratch.Text();
    AppendSyncTraceHex(text, m_gateway.Simulation().GameTickCount());
    text.AppendChar('\n');
    for (uint32_t i = 0; i < slot.Count(); ++i) {
        InputMessage* message = slot[i];
        if (message == nullptr) {
            text.Append("Input Message: NULL for player  ");
            AppendSyncTraceHex(text, i);
            text.AppendChar('\n');
            continue;
        }
        uint32_t size = 0;
        const uint32_t hash = WireHash(*message, size);
        text.Append("Input Message ");
        AppendSyncTraceHex(text, i);
        AppendSyncTraceHex(text, message->Type());
        AppendSyncTraceHex(text, hash);
        AppendSyncTraceHex(text, size);
        text.AppendChar('\n');
        if (message->Type() == kInputMsg_HeartbeatExtended) {
            text.AppendString(String::Format("Detailed Heartbeat Message %s ", message->GetDebugName().CStr()));
            AppendSyncTraceHex(text, i);
            AppendSyncTraceHex(text, message->Type());
            AppendSyncTraceHex(text, hash);
            text.AppendChar('\n');
        }
        if (const InputMessage* supplement = message->Supplement()) {
            // This overwrites size with the supplement's length, which is possible only because
            // the message's own line is already written. The cast is needed because WireHash takes
            // a non-const message.
            const uint32_t supplementHash = WireHash(const_cast<InputMessage&>(*supplement), size);
            text.Append("Pad Supplement ");
            AppendSyncTraceHex(text, i);
            AppendSyncTraceHex(text, supplementHash);
            AppendSyncTraceHex(text, size);
            text.AppendChar('\n');
        }
    }
    text.Append("Current SimRand: ");
    AppendSyncTraceHex(text, m_gateway.Simulation().SimRandomWord());
    text.Append("\nCurrent PhysicsWorld Time: ");
    // The time is written as the bits of a float, so no decimal rounding hides a difference: 1.5
    // seconds gives the word 0x3FC00000. Differences too small for a float are lost in the
    // narrowing.
    AppendSyncTraceHex(text, std::bit_cast<uint32_t>(float(m_gateway.Simulation().GameElapsedTime())));
    text.AppendChar('\n');
    traces->Append(text.CStr(), text.Length());
}

}  // namespace Yx
