/*
 * Loads square grids of 16-bit samples and holds reads back when a fixed block pool could not take
 * them. OnQueue counts a read and may put it in the hold group, FillBuffers gives it a block,
 * OnReadDone or OnCancel ends the count, and ConstructFromData builds the object in the read
 * buffer; DestroyObject gives the block back. Each end of a read and each return of a pool block
 * tests for room again and releases the held reads. Without a pool, or when it has no fitting
 * block, buffers come from the heap.
 */
#include "physics/terrain/heightfield.h"

#include <bit>
#include <new>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/trace.h"
#include "resources/files/file.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"

namespace Yx {

namespace {

// Payload samples are little-endian and used in place.
static_assert(std::endian::native == std::endian::little);

constexpr size_t kBufferAlignment = 16;
constexpr uint32_t kMaxSide = 32768;

}  // namespace

Rs_Descriptor& Heightfield::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{
        "Heightfield",           "Htfld", "Heightfield Data", 0, kRsCategoryWorld, 0x4111, 36, kRsKindBinary,
        &HeightfieldRsMgr::Get()};
    // A second function static makes registration happen once, on the first call, whichever
    // initialiser gets here first.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_heightfieldDescriptor = Heightfield::StaticRsDescriptor();

uint16_t Heightfield::SideOfPayload(uint64_t bytes) {
    if (bytes < 2)
        return 0;
    uint64_t samples = bytes / 2;
    uint32_t log2 = 0;
    while (samples > 1) {
        samples >>= 1;
        ++log2;
    }
    // Halving the logarithm gives the square root rounded down to a power of two: 524288 bytes are
    // 262144 samples, log2 18, side 512. 2000 bytes are 1000 samples, log2 9, side 16, which
    // ConstructFromData refuses because 16 x 16 samples take only 512 bytes.
    const uint32_t e = log2 / 2;
    // An exponent of 16 would give 65536, which a uint16_t cuts to 0.
    return e > 15 ? uint16_t(kMaxSide) : uint16_t(1u << e);
}

HeightfieldRsMgr& HeightfieldRsMgr::Get() {
    static HeightfieldRsMgr manager;
    return manager;
}

uint32_t HeightfieldRsMgr::LoadedCount() {
    OsLock hold(m_lock);
    return m_loaded;
}

uint32_t HeightfieldRsMgr::InFlightCount() {
    OsLock hold(m_lock);
    return m_inFlight;
}

uint8_t HeightfieldRsMgr::HoldGroup() {
    OsLock hold(m_lock);
    return m_holdGroup;
}

uint8_t HeightfieldRsMgr::HoldGroupLocked(Rs_IoMgr* io) {
    if (io == nullptr)
        return kRsNoHoldGroup;
    // A group number means something only to the I/O manager that issued it, so a different one is
    // asked for its own. A failed attempt is also retried here.
    if (m_holdIo != io || m_holdGroup == kRsNoHoldGroup) {
        const uint32_t group = io->BeginHoldGroup();
        m_holdGroup = group < kRsNoHoldGroup ? uint8_t(group) : kRsNoHoldGroup;
        m_holdIo = io;
    }
    return m_holdGroup;
}

bool HeightfieldRsMgr::ReservePool(uint32_t side, uint32_t count) {
    OsLock hold(m_lock);
    if (side == 0 || side > kMaxSide) {
        Trace::Printf(TT_Resource, TL_Error, "Heightfield pool: side %u refused", side);
        return false;
    }
    Rs_InstanceMgr* running = Rs_InstanceMgr::Get();
    if (running == nullptr || running->Io() != m_holdIo)
        m_inFlight = 0;  // reads of an I/O manager that has gone never end
    // The block count covers the gap between the end of a read and its ConstructFromData, when
    // neither m_inFlight nor m_loaded counts the block.
    if (m_loaded != 0 || m_inFlight != 0 || m_pool.BlockCount() != 0) {
        // The blocks are in use: clearing the pool would free them under
        // their heightfields.
        Trace::Printf(TT_Resource, TL_Error,
                      "Heightfield pool: %u x %u refused while %u heightfields are loaded and %u in flight", count,
                      side, m_loaded, m_inFlight);
        return false;
    }
    HoldGroupLocked(running != nullptr ? running->Io() : nullptr);
    // FillBuffers reads this count without the lock: zero sends it to the heap while the pool is
    // rebuilt. The new count is stored only after Init succeeds, so a failed set-up leaves loads
    // on the heap.
    m_blocks.store(0, std::memory_order_release);
    m_pool.Clear();
    if (count == 0)
        return true;
    // The default side of 512 gives blocks of 524288 bytes, 8 MiB for 16 of them.
    if (!m_pool.Init(kBufferAlignment, size_t(side) * side * 2, count, false, kMEMTAG_Terrain)) {
        Trace::Printf(TT_Resource, TL_Error, "Heightfield pool: %u blocks of side %u cannot be had", count, side);
        return false;
    }
    m_blocks.store(count, std::memory_order_release);
    return true;
}

bool HeightfieldRsMgr::ReserveLevelPool(uint32_t side, uint32_t count) {
    // The default side leaves the pool as it stands and ignores count, so RestoreDefaultPool must
    // have run since a level with another side.
    if (side == kDefaultSide)
        return true;
    return ReservePool(side, count < kMaxLevelCount ? count : kMaxLevelCount);
}

uint8_t HeightfieldRsMgr::OnQueue(uint32_t, const Rs_Descriptor&, uint64_t, const RsHashRecord*) {
    OsLock hold(m_lock);
    // Counted before the room test, so the test includes this read: with 16 blocks and 15 in use
    // it may go, with 16 in use it is held.
    ++m_inFlight;
    if (m_blocks.load(std::memory_order_acquire) == 0 || HasRoomLocked())
        return kRsNoHoldGroup;
    Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
    return HoldGroupLocked(instances != nullptr ? instances->Io() : nullptr);
}

// With 16 blocks, 10 of them loaded and 3 being read into, 3 + 13 = 16 still counts as room; a
// fourth read makes 17 and is held.
bool HeightfieldRsMgr::HasRoomLocked() const {
    // A read's block is counted from its buffer until the heightfield built
    // in it is freed, so a block whose read is done but whose heightfield
    // is not built yet still counts (a read being made counts twice, which
    // only holds back sooner).
    return m_blocks.load(std::memory_order_acquire) >= m_inFlight + m_pool.BlockCount();
}

// The I/O manager and group are copied out as a pair under the lock, so that Release can use them
// after it is dropped.
HeightfieldRsMgr::HeldReads HeightfieldRsMgr::HeldReadsToReleaseLocked() const {
    if (HasRoomLocked() && m_holdGroup != kRsNoHoldGroup)
        return HeldReads{m_holdIo, m_holdGroup};
    return HeldReads{};
}

void HeightfieldRsMgr::Release(const HeldReads& held) {
    // Outside the manager's lock: the I/O manager takes its own. A group of
    // an I/O manager that has gone is not touched.
    Rs_InstanceMgr* instances = Rs_InstanceMgr::Get();
    if (held.io != nullptr && instances != nullptr && instances->Io() == held.io)
        held.io->ReleaseHeldRequests(held.group);
}

void HeightfieldRsMgr::EndLoad() {
    HeldReads held;
    {
        OsLock hold(m_lock);
        // ReservePool may have zeroed the count for an I/O manager that has gone; a late callback
        // must not wrap it to 4294967295, which would leave no room for good.
        if (m_inFlight > 0)
            --m_inFlight;
        held = HeldReadsToReleaseLocked();
    }
    Release(held);
}

// Cancelled and finished reads count down alike, so a queued read must end in exactly one of these
// two callbacks.
void HeightfieldRsMgr::OnCancel(uint32_t, const Rs_Descriptor&, uint64_t, const RsHashRecord*) { EndLoad(); }

void HeightfieldRsMgr::OnReadDone(uint32_t, const Rs_Descriptor&, uint64_t, const RsHashRecord*) { EndLoad(); }

void HeightfieldRsMgr::FillBuffers(uint32_t, const RsHashRecord*, uint64_t unpackedSize, Array<RsBuffer>& out) {
    void* block = nullptr;
    // A payload smaller than the block still takes a whole one; a larger one goes to the heap. If
    // both sources fail, out stays empty.
    if (m_blocks.load(std::memory_order_acquire) != 0 && unpackedSize <= m_pool.BlockSize())
        block = m_pool.Alloc();
    if (block == nullptr && unpackedSize < Memory::kMaxBlockSize)
        block = Memory::Alloc(size_t(unpackedSize), kBufferAlignment, kMEMTAG_Terrain);
    if (block != nullptr)
        out.PushBack(RsBuffer{block, unpackedSize});
}

void HeightfieldRsMgr::FreeBuffer(void* block) {
    if (block == nullptr)
        return;
    // The address decides where a block goes back to, so callers need not remember its source.
    if (m_pool.Owns(block))
        m_pool.Free(block);
    else
        Memory::Free(block);
}

void HeightfieldRsMgr::ReleaseBuffers(Array<RsBuffer>& buffers) {
    bool pooled = false;
    for (RsBuffer& buffer : buffers) {
        pooled = pooled || m_pool.Owns(buffer.data);
        FreeBuffer(buffer.data);
        buffer.data = nullptr;
    }
    // Heap buffers free no pool block, so room for held reads has not changed.
    if (!pooled)
        return;
    // A heightfield that could not be built gave its block back.
    HeldReads held;
    {
        OsLock hold(m_lock);
        held = HeldReadsToReleaseLocked();
    }
    Release(held);
}

void* HeightfieldRsMgr::ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*, File* data,
                                          RsFile*) {
    if (data == nullptr)
        return nullptr;
    // The payload runs from the current position to the end of the file, so anything already read
    // before it is left out of the size.
    const int64_t offset = data->Tell();
    const int64_t bytes = data->GetSize() - offset;
    const uint16_t side = Heightfield::SideOfPayload(bytes > 0 ? uint64_t(bytes) : 0);
    if (side == 0) {
        Trace::Printf(TT_Resource, TL_Error, "Heightfield refused: a payload of %lld bytes holds no sample",
                      (long long)bytes);
        return nullptr;
    }
    // The side comes from the size alone: a payload cut short or with bytes
    // to spare would load as a smaller field of the wrong samples.
    if (uint64_t(bytes) != uint64_t(side) * side * 2) {
        Trace::Printf(TT_Resource, TL_Error,
                      "Heightfield refused: a payload of %lld bytes is not a square of samples (%u x %u would be "
                      "%llu)",
                      (long long)bytes, side, side, (unsigned long long)(uint64_t(side) * side * 2));
        return nullptr;
    }
    auto* field = static_cast<Heightfield*>(Memory::New(sizeof(Heightfield), kMEMTAG_Terrain));
    if (field == nullptr)
        return nullptr;
    // Memory::New gives raw storage here; DestroyObject mirrors this with an explicit destructor
    // call and Memory::Free.
    new (field) Heightfield();
    field->side = side;
    // A read buffer handed over whole is used in place; other data is copied.
    auto* memory = dynamic_cast<MemFile*>(data);
    // Read buffers are 16-byte aligned, so an even offset keeps the samples
    // aligned.
    void* buffer = memory != nullptr && offset % 2 == 0 ? memory->ReleaseBuffer() : nullptr;
    if (buffer != nullptr) {
        // The object now owns the buffer. Its start is kept apart from samples, which may lie
        // offset bytes further in, because FreeBuffer needs the address that was allocated.
        field->buffer = buffer;
        field->samples = reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(buffer) + offset);
    } else {
        const size_t payload = size_t(side) * side * 2;
        field->buffer = Memory::Alloc(payload, kBufferAlignment, kMEMTAG_Terrain);
        // The largest payload, 32768 x 32768 x 2 = 2147483648 bytes, still fits the uint32_t
        // length. A short read fails the whole load.
        if (field->buffer == nullptr || data->ReadNow(field->buffer, uint32_t(payload)) != int64_t(payload)) {
            Memory::Free(field->buffer);
            Memory::Free(field);
            return nullptr;
        }
        field->samples = static_cast<const uint16_t*>(field->buffer);
    }
    OsLock hold(m_lock);
    // Stored in the object because DestroyObject tests it after the buffer has gone back. Copied
    // samples lie on the heap and are not counted in m_loaded.
    field->pooled = m_pool.Owns(field->buffer);
    if (field->pooled)
        ++m_loaded;
    return field;
}

void HeightfieldRsMgr::DestroyObject(const Rs_Descriptor&, void* instance) {
    auto* field = static_cast<Heightfield*>(instance);
    if (field == nullptr)
        return;
    HeldReads held;
    // Freed before the room test below, which would otherwise still count this block and could
    // leave held reads waiting.
    FreeBuffer(field->buffer);
    if (field->pooled) {
        OsLock hold(m_lock);
        if (m_loaded > 0)
            --m_loaded;
        held = HeldReadsToReleaseLocked();
    }
    field->~Heightfield();
    Memory::Free(field);
    Release(held);
}

uint64_t HeightfieldRsMgr::GetSize(const void* instance) {
    const auto* field = static_cast<const Heightfield*>(instance);
    // Counts the samples only, not the object itself or unused space in its pool block.
    return field != nullptr ? uint64_t(field->side) * field->side * 2 : 0;
}

void PrefetchHeightfield(const HeightfieldRef& ref) {
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager == nullptr || !ref.IsValid() || ref.IsLoaded())
        return;
    // An instance already marked as requested is left alone, so repeated calls while it is pending
    // add no second request.
    if ((manager->State(ref.Row()) & Rs_InstanceMgr::kStateRequested) != 0)
        return;
    manager->RequestInstance(ref.Row(), Heightfield::StaticRsDescriptor(), kRsPriorityPrefetch, false, false, false);
}

}  // namespace Yx
