#include "sim/lockstep/sync_manager.h"

#include <bit>

#include "core/hash.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/trace.h"
#include "net/game_session.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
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

}  // namespace

SyncManager::SyncManager(DeterministicGateway& gateway, bool tracesWanted)
    : m_gateway(gateway),
      m_history(kMEMTAG_TitleMisc),
      m_checksumLists(kMEMTAG_SyncTrace),
      m_desyncReports(kMEMTAG_SyncTrace),
      m_tracesWanted(tracesWanted) {
    if (SyncTraceManager::Get() == nullptr)
        m_ownedTraces = new SyncTraceManager();
}

SyncManager::~SyncManager() { delete m_ownedTraces; }

uint32_t SyncManager::CurrentChecksum() {
    SyncTraceManager* traces = SyncTraceManager::Tracing();
    if (traces != nullptr)
        m_traceHash = traces->HashCurrentBlock(m_traceHash);
    return (traces != nullptr ? m_traceHash : 0) ^ m_gateway.Simulation().SimRandomWord();
}

void SyncManager::RecordChecksum(int32_t player, uint32_t tick, uint32_t sum) {
    if (player < 0)
        return;
    if (tick >= kChecksumPeriod)
        while (!m_history.IsEmpty() && m_history[0].tick < tick - kChecksumPeriod)
            m_history.RemoveAt(0);
    TickSums* record = nullptr;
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
    if (m_desyncHandled)
        return;
    m_desyncHandled = true;
    Trace::Printf(TT_Net, TL_Error, "Desync in tick %u!  Player %d checksum=%x, Player %d checksum=%x", tick, player,
                  sum, other, otherSum);
    m_gateway.Unpause(true);
    m_gateway.RequestQuit(false);
}

void SyncManager::Store(Array<Entry>& entries, int32_t player, const Array<uint32_t>& words) {
    while (entries.Count() <= uint32_t(player))
        entries.PushBack(Entry{false, Array<uint32_t>(kMEMTAG_SyncTrace)});
    entries[uint32_t(player)].present = true;
    entries[uint32_t(player)].words = words;
}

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
    auto* message = new NetMsgChecksum();
    m_gateway.Simulation().BuildChecksumList(m_traceHash, message->entries);
    session->SendMessage(message);
}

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

const Array<uint32_t>* SyncManager::DesyncReport(int32_t player) const {
    if (player < 0 || uint32_t(player) >= m_desyncReports.Count() || !m_desyncReports[uint32_t(player)].present)
        return nullptr;
    return &m_desyncReports[uint32_t(player)].words;
}

bool SyncManager::CanProceed() {
    if (!m_detailedChecksums)
        return true;
    if (!m_detailedCompared) {
        if (m_checksumLists.IsEmpty())
            return false;
        for (const Entry& entry : m_checksumLists[0])
            if (!entry.present)
                return false;
        CompareOldestRecord();
        m_checksumLists.RemoveAt(0);
    }
    return m_detailedAgreed;
}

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
    BuildDesyncReport(
        first, *differing, lists, lists + 6,
        [&simulation](uint32_t index, Array<uint32_t>& report) { simulation.AppendChecksumDetails(index, report); },
        message->words);
    Trace::Printf(TT_Net, TL_Error, "Detailed checksums of one tick differ: %u report words", message->words.Count());
    if (GameSession* session = m_gateway.Session())
        session->SendMessage(message);
    else
        delete message;
}

void SyncManager::UpdateTracing() {
    SyncTraceManager* traces = SyncTraceManager::Get();
    if (traces == nullptr)
        return;
    const bool wanted = m_gateway.IsMultiplayer() && m_tracesWanted;
    if (wanted == traces->IsEnabled())
        return;
    if (wanted) {
        traces->InstallHooks();
        traces->Reserve();
    } else {
        traces->Disable();
    }
}

void SyncManager::TraceInputSlot(const GatewayInputBuffer::Slot& slot) {
    SyncTraceManager* traces = SyncTraceManager::Tracing();
    if (traces == nullptr)
        return;
    String text(">>> SimTick  ", -1, kMEMTAG_SyncTrace);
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
    }
    text.Append("Current SimRand: ");
    AppendSyncTraceHex(text, m_gateway.Simulation().SimRandomWord());
    text.Append("\nCurrent PhysicsWorld Time: ");
    AppendSyncTraceHex(text, std::bit_cast<uint32_t>(float(m_gateway.Simulation().GameElapsedTime())));
    text.AppendChar('\n');
    traces->Append(text.CStr(), text.Length());
}

}  // namespace Yx
