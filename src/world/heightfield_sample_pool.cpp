/*
 * Keeps one process-wide set of equally sized float buffers, made on first use and shared by the
 * three functions under its lock. Reserving is all or nothing: the old buffers go first, and one
 * failed allocation empties the pool again.
 */
#include "world/heightfield_sample_pool.h"

#include "core/array.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// Sides above this are refused: 4096 x 4096 floats is 64 MiB a buffer.
constexpr uint32_t kMaxSampleSide = 4096;
constexpr uint32_t kMaxSampleBuffers = 64;

struct SamplePool {
    OsCriticalSection lock;
    Array<Array<float>> buffers;
};

SamplePool& Pool() {
    static SamplePool pool;
    return pool;
}

}  // namespace

bool ReserveHeightfieldSamplePool(uint32_t side, uint32_t count) {
    // Refused arguments leave the present pool as it was. A count of 0 passes and just empties it.
    if (side == 0 || side > kMaxSampleSide || count > kMaxSampleBuffers) {
        Trace::Printf(TT_Streaming, TL_Error, "Heightfield sample pool: %u buffers of side %u refused", count, side);
        return false;
    }
    SamplePool& pool = Pool();
    pool.lock.Enter();
    pool.buffers.Clear();
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        Array<float> buffer;
        // The side limit keeps this product within 32 bits: 4096 * 4096 is 16,777,216. The buffer
        // is moved in, not copied.
        ok = buffer.TryResize(side * side) && pool.buffers.PushBack(static_cast<Array<float>&&>(buffer)) >= 0;
    }
    if (!ok) {
        pool.buffers.Clear();
        Trace::Printf(TT_Streaming, TL_Error, "Heightfield sample pool: out of memory for %u buffers", count);
    }
    pool.lock.Leave();
    return ok;
}

void ClearHeightfieldSamplePool() {
    SamplePool& pool = Pool();
    pool.lock.Enter();
    pool.buffers.Clear();
    pool.lock.Leave();
}

uint32_t HeightfieldSamplePoolCount() {
    SamplePool& pool = Pool();
    pool.lock.Enter();
    const uint32_t count = pool.buffers.Count();
    pool.lock.Leave();
    return count;
}

}  // namespace Yx
