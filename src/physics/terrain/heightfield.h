// Heightfield: a terrain tile's square grid of little-endian 16-bit samples
// (resource type "Heightfield"), and HeightfieldRsMgr, which streams them
// into a fixed pool of sample blocks and holds further reads back in an
// I/O hold group while every block is resident or in flight.
//
// Threading: the manager's load callbacks run on the I/O and resource
// threads; its counters and pool set-up are guarded by its own lock. The
// pool is set up while no heightfield of it is loaded or in flight.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/fixed_pool.h"
#include "platform/os/os_sync.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

class Rs_IoMgr;

struct Heightfield {
    // side x side samples, used in place in the read buffer.
    const uint16_t* samples = nullptr;
    uint16_t side = 0;
    // The buffer came from the manager's pool.
    bool pooled = false;
    // The read buffer the samples lie in (freed with the object).
    void* buffer = nullptr;

    static Rs_Descriptor& StaticRsDescriptor();
    // The samples per row of a payload of `bytes`: 2^floor(floor(log2(bytes
    // / 2)) / 2); 0 for a payload under 2 bytes, which is refused.
    static uint16_t SideOfPayload(uint64_t bytes);
};

using HeightfieldRef = RsRef<Heightfield>;

class HeightfieldRsMgr final : public RsManager {
public:
    static constexpr uint32_t kDefaultSide = 512;
    static constexpr uint32_t kDefaultCount = 16;
    static constexpr uint32_t kMaxLevelCount = 16;

    // The one manager.
    static HeightfieldRsMgr& Get();

    // Sets the pool up with count blocks of side x side samples (16-byte
    // aligned, no heap fall-back), obtaining the hold group when there is
    // none. Refused (false, logged) while pooled heightfields are loaded or
    // loads are in flight, or for a side of 0 or above 32768; count 0 clears
    // the pool and ends pooled loading.
    bool ReservePool(uint32_t side, uint32_t count);
    // A level's side: another side than the default clears the pool and
    // reserves count blocks (at most 16) of it; RestoreDefaultPool brings the
    // start-up pool back when the level unloads.
    bool ReserveLevelPool(uint32_t side, uint32_t count);
    bool RestoreDefaultPool() { return ReservePool(kDefaultSide, kDefaultCount); }

    uint32_t PoolBlocks() const { return m_blocks.load(std::memory_order_acquire); }
    size_t PoolBlockBytes() const { return m_pool.BlockSize(); }
    uint32_t LoadedCount();
    uint32_t InFlightCount();
    // The hold group, kRsNoHoldGroup before the first.
    uint8_t HoldGroup();

    void* CreateObject(const Rs_Descriptor&) override { return nullptr; }
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // Heightfields are only read from packs.
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
    void FillBuffers(uint32_t ref, const RsHashRecord* hash, uint64_t unpackedSize, Array<RsBuffer>& out) override;
    void ReleaseBuffers(Array<RsBuffer>& buffers) override;
    uint64_t GetSize(const void* instance) override;
    uint8_t OnQueue(uint32_t ref, const Rs_Descriptor& descriptor, uint64_t unpackedSize,
                    const RsHashRecord* hash) override;
    void OnCancel(uint32_t ref, const Rs_Descriptor& descriptor, uint64_t unpackedSize,
                  const RsHashRecord* hash) override;
    void OnReadDone(uint32_t ref, const Rs_Descriptor& descriptor, uint64_t unpackedSize,
                    const RsHashRecord* hash) override;

private:
    // Lock held. The hold group of the running I/O manager, made when
    // missing (a restarted resource system has a new I/O manager).
    uint8_t HoldGroupLocked(Rs_IoMgr* io);
    struct HeldReads {
        Rs_IoMgr* io = nullptr;
        uint8_t group = kRsNoHoldGroup;
    };
    // Lock held: the pool has a block for every read in flight.
    bool HasRoomLocked() const;
    // Lock held: the hold group to release when the pool has room for every
    // load in flight (none otherwise).
    HeldReads HeldReadsToReleaseLocked() const;
    static void Release(const HeldReads& held);
    void EndLoad();
    void FreeBuffer(void* block);

    OsCriticalSection m_lock;
    FixedPool m_pool;
    std::atomic<uint32_t> m_blocks{0};
    uint32_t m_loaded = 0;
    uint32_t m_inFlight = 0;
    uint8_t m_holdGroup = kRsNoHoldGroup;
    Rs_IoMgr* m_holdIo = nullptr;
};

// Requests an index reference's heightfield from the resource thread at
// priority 100 when it is not loaded yet.
void PrefetchHeightfield(const HeightfieldRef& ref);

}  // namespace Yx
