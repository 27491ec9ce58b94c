// VoiceLRUCache: the streamed samples of recently used voice lines, kept
// open within a byte budget counted at a fixed rate per second of line, the
// least recently used one that can no longer be playing evicted first. The
// audio manager's OpenStreamedSample and AddPendingSyncPoints work on it.
//
// Stamps are milliseconds of the layer's monotonic clock, compared with
// unsigned subtraction so wrapping is harmless. Whether a line opened is
// presentation: simulation code never branches on it.
//
// Main thread only (under the audio manager's lock).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"

namespace Yx {

class AudioSound;

struct StreamedSampleEntry {
    AudioSound* sample = nullptr;
    int32_t bytes = 0;
    uint32_t stamp = 0;
};

struct PendingSyncPoints {
    AudioSound* sample = nullptr;
    int32_t first = 0;  // into the cue-point list
    int32_t count = 0;
};

// Budget bytes per second of line.
inline constexpr uint32_t kStreamedBytesPerSecond = 15360;

class VoiceLRUCache {
public:
    // Start-up: the budget and the mark where eviction starts; nothing in use.
    void SetBudget(uint32_t budgetBytes, uint32_t evictionMark) {
        m_budget = budgetBytes;
        m_evictionMark = evictionMark;
        m_bytesInUse = 0;
    }
    uint32_t Budget() const { return m_budget; }
    uint32_t EvictionMark() const { return m_evictionMark; }
    uint32_t BytesInUse() const { return m_bytesInUse; }
    uint32_t Count() const { return m_entries.Count(); }
    uint32_t PendingCount() const { return m_pending.Count(); }

private:
    friend class AudioManager;
    HashTable<uint32_t, StreamedSampleEntry> m_entries;  // by line-code id
    Array<PendingSyncPoints> m_pending;
    uint32_t m_evictionMark = 0;
    uint32_t m_budget = 0;
    uint32_t m_bytesInUse = 0;
};

}  // namespace Yx
