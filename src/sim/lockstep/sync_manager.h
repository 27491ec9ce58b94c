// SyncManager: the desync checker of one lock-step gateway. Every 30 ticks
// each player puts a checksum of its simulation into its lock-step input;
// when two players' sums of one tick differ, the desync is handled once per
// session: logged and the game quits. It also switches the sync traces on
// and off, and writes the input trace of every slot the gateway takes.
//
// What is here is what the gateway needs now; the detailed checksum lists,
// desync logs and their upload complete it later (the lists and reports are
// kept, not yet compared).
//
// Owned by its gateway. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "sim/lockstep/gateway_input_buffer.h"

namespace Yx {

class DeterministicGateway;
class SyncTraceManager;

class SyncManager {
public:
    static constexpr uint32_t kChecksumPeriod = 30;

    // Makes the process's trace manager when there is none (and then
    // deletes it with itself).
    SyncManager(DeterministicGateway& gateway, bool tracesWanted);
    ~SyncManager();
    SyncManager(const SyncManager&) = delete;
    SyncManager& operator=(const SyncManager&) = delete;

    // The checksum of the current tick: the running hash of the trace text
    // (0 without tracing) XOR the simulation generator's next word.
    uint32_t CurrentChecksum();
    // A player's periodic checksum, applied in the same tick on every peer.
    // A sum of 0 counts as not received.
    void RecordChecksum(int32_t player, uint32_t tick, uint32_t sum);
    // The detailed-checksum barrier: true while detailed lists are off.
    bool CanProceed() const { return !m_detailedChecksums; }
    // The detailed list of the tick ending now; nothing while they are off.
    void SendTickChecksums() {}
    // A peer's detailed list and desync report.
    void ReceiveChecksumList(int32_t sender, const Array<uint32_t>& list);
    void ReceiveDesyncReport(int32_t sender, const Array<uint32_t>& report);
    // Tracing follows tracesWanted in a multiplayer session and is off
    // otherwise.
    void UpdateTracing();
    // The input trace of one taken slot (while tracing).
    void TraceInputSlot(const GatewayInputBuffer::Slot& slot);

    bool TracesWanted() const { return m_tracesWanted; }
    void SetTracesWanted(bool wanted) { m_tracesWanted = wanted; }
    bool IsDesyncHandled() const { return m_desyncHandled; }
    uint32_t ChecksumRecordCount() const { return m_history.Count(); }
    uint32_t ReceivedListCount() const { return m_receivedLists; }

private:
    struct TickSums {
        uint32_t tick = 0;
        Array<uint32_t> sums;
    };
    void OnDesync(uint32_t tick, int32_t player, uint32_t sum, int32_t other, uint32_t otherSum);

    DeterministicGateway& m_gateway;
    SyncTraceManager* m_ownedTraces = nullptr;
    Array<TickSums> m_history;
    uint32_t m_traceHash = 1;
    uint32_t m_receivedLists = 0;
    bool m_tracesWanted;
    bool m_detailedChecksums = false;
    bool m_desyncHandled = false;
};

}  // namespace Yx
