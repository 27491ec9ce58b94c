#include "sim/lockstep/sync_manager.h"

#include <bit>

#include "core/hash.h"
#include "core/memory_tag.h"
#include "core/stream.h"
#include "core/string.h"
#include "core/trace.h"
#include "object/entity/sync_trace_hooks.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_message.h"
#include "sim/lockstep/lockstep_simulation.h"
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

}  // namespace

SyncManager::SyncManager(DeterministicGateway& gateway, bool tracesWanted)
    : m_gateway(gateway), m_history(kMEMTAG_TitleMisc), m_tracesWanted(tracesWanted) {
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

void SyncManager::ReceiveChecksumList(int32_t, const Array<uint32_t>&) { ++m_receivedLists; }

void SyncManager::ReceiveDesyncReport(int32_t, const Array<uint32_t>&) {}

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
