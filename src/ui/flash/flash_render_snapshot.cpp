/*
 * Stores one recorded frame as command, operand and data streams and runs it once on the render
 * thread. Recording appends to the streams until Close adds the end marker, after which Record
 * refuses further commands. Snapshots form a chain through counted references to their
 * predecessors, because a frame that is never drawn may still carry texture binds, updates and
 * releases that later frames rely on. Those commands are either folded into the successor's
 * carried streams ahead of time or applied, oldest first, when a later snapshot is rendered. An
 * atomic flag lets a snapshot be run only once, and its streams and held blocks are freed right
 * after.
 */
#include "ui/flash/flash_render_snapshot.h"

#include <cstring>
#include <new>

#include "core/memory.h"
#include "render/device/render_context.h"
#include "render/device/shader_binding.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_render_commands.h"

namespace Yx {

namespace {

// Data appends are padded to this.
constexpr size_t kDataStep = 4;

// Rounds up to the next multiple of four: 5 becomes 8, while 0 and 8 stay as they are. The mask
// works only because the step is a power of two.
size_t PaddedSize(size_t size) { return (size + kDataStep - 1) & ~(kDataStep - 1); }

}  // namespace

// ---- Shared blocks

FlashSharedBlock* FlashSharedBlock::Create(const void* data, size_t bytes, const FlashRecordingRenderer* maker) {
    // Header and bytes share one allocation, with the bytes directly behind the header, so a
    // single free disposes of both.
    void* block = Memory::Alloc(sizeof(FlashSharedBlock) + bytes, 16, kMEMTAG_Flash);
    if (block == nullptr) {
        if (OutOfMemoryFn callback = Memory::OutOfMemoryCallback())
            callback();
        return nullptr;
    }
    auto* shared = new (block) FlashSharedBlock;
    shared->m_bytes = uint32_t(bytes);
    shared->m_maker = maker;
    std::memcpy(static_cast<void*>(shared + 1), data, bytes);
    return shared;
}

// The thread that takes the count from 1 to 0 frees the block; acquire-release ordering lets it
// see what the other holders wrote before they let go. The object was built by placement new, so
// its destructor is called by hand before the memory is returned.
void FlashSharedBlock::Release() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~FlashSharedBlock();
        Memory::Free(this);
    }
}

// ---- Streams

FlashCommandStreams::FlashCommandStreams()
    : commands(kMEMTAG_Flash),
      operands(kMEMTAG_Flash),
      data(kMEMTAG_Flash),
      rowBytes(kMEMTAG_Flash),
      textures(kMEMTAG_Flash) {}

// Takes the capacity down to 0, not just the count, so that a snapshot already run does not sit on
// its buffers.
void FlashCommandStreams::Clear() {
    commands.SetCapacity(0, true);
    operands.SetCapacity(0, true);
    data.SetCapacity(0, true);
    rowBytes.SetCapacity(0, true);
    textures.SetCapacity(0, true);
}

// ---- Snapshots

FlashRenderSnapshotImpl* FlashRenderSnapshotImpl::Create(FlashRecordingRenderer& renderer) {
    // The class's operator new is noexcept and may return null; the language then skips the
    // constructor and the expression gives null, which makes the test below meaningful.
    auto* snapshot = new FlashRenderSnapshotImpl(renderer);
    if (snapshot == nullptr)
        return nullptr;
    FlashCommandStreams& streams = snapshot->m_streams;
    // The usual capacities are reserved up front. If one reservation fails, the half-prepared
    // snapshot is given up through its reference count and the caller gets null.
    if (!streams.commands.Reserve(kCommandCapacity) ||
        !streams.operands.Reserve(kOperandCapacityBytes / sizeof(uint32_t)) || !streams.data.Reserve(kDataCapacity) ||
        !snapshot->m_blocks.Reserve(kHeldBlockCapacity)) {
        snapshot->Release();
        return nullptr;
    }
    return snapshot;
}

FlashRenderSnapshotImpl::FlashRenderSnapshotImpl(FlashRecordingRenderer& renderer)
    : m_blocks(kMEMTAG_Flash), m_renderer(&renderer) {}

FlashRenderSnapshotImpl::~FlashRenderSnapshotImpl() {
    FreeStreams();
    DropPrevious();
}

void* FlashRenderSnapshotImpl::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Flash); }

void FlashRenderSnapshotImpl::operator delete(void* block) { Memory::Free(block); }

void FlashRenderSnapshotImpl::Release() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void FlashRenderSnapshotImpl::DropPrevious() {
    // A long chain of dropped frames is freed link by link, not by nested
    // destructors.
    FlashRenderSnapshotImpl* previous = m_previous;
    // Unlinked before the walk, so this snapshot no longer points at links that are being freed.
    m_previous = nullptr;
    while (previous != nullptr) {
        // Someone else still holds this link, and with it the rest of the chain, so the walk ends
        // here.
        if (previous->m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        FlashRenderSnapshotImpl* next = previous->m_previous;
        // With its link cleared, the deleted snapshot's destructor finds no predecessor to drop.
        // The reference it held on the next one passes to this loop, which gives it up in the next
        // round.
        previous->m_previous = nullptr;
        delete previous;
        previous = next;
    }
}

// The new reference is taken before the old one is dropped: the new predecessor may be the current
// one, or be kept alive only by the chain about to go.
void FlashRenderSnapshotImpl::SetPrevious(FlashRenderSnapshotImpl* previous) {
    if (previous != nullptr)
        previous->AddRef();
    DropPrevious();
    m_previous = previous;
}

void FlashRenderSnapshotImpl::FreeStreams() {
    // The references taken by HoldBlock are given back before the array that lists them goes.
    for (FlashSharedBlock* block : m_blocks)
        block->Release();
    m_blocks.SetCapacity(0, true);
    m_streams.Clear();
    m_carried.Clear();
}

// Either both the words and the command byte are added or neither is. The count must match the
// command's entry in kFlashCommandOperands, as replay steps by that table and not by what was
// passed here.
bool FlashRenderSnapshotImpl::Record(uint8_t command, const uint32_t* operands, uint32_t count) {
    if (m_closed)
        return false;
    // Operands first: a command byte is never left without its words.
    const uint32_t before = m_streams.operands.Count();
    if (count > 0 && m_streams.operands.Append(operands, count) < 0)
        return false;
    if (m_streams.commands.PushBack(command) < 0) {
        m_streams.operands.Resize(before);
        return false;
    }
    // Lets FoldUnheldPredecessors pass over the streams of a snapshot without texture commands.
    if (IsFlashTextureCommand(command))
        ++m_textureCommands;
    return true;
}

// Returns the byte offset of the appended data, or -1 if the stream cannot grow. With 8 bytes
// present, appending 5 returns 8, leaves the count at 16 and zeroes the last 3.
int64_t FlashRenderSnapshotImpl::AppendData(const void* bytes, size_t size) {
    Array<uint8_t>& data = m_streams.data;
    const uint64_t offset = data.Count();
    const size_t padded = PaddedSize(size);
    // Grown by the growth rule: an exact resize each call would copy the
    // whole stream every time.
    if (offset + padded > kArrayMaxCount ||
        (offset + padded > data.Capacity() && !data.SetCapacity(uint32_t(offset + padded), false)) ||
        !data.TryResize(uint32_t(offset + padded)))
        return -1;
    if (size > 0)
        std::memcpy(data.Data() + offset, bytes, size);
    // The padding is written as zeros, so the stream's contents do not depend on what was in
    // memory.
    std::memset(data.Data() + offset + size, 0, padded - size);
    return int64_t(offset);
}

uint32_t FlashRenderSnapshotImpl::HoldBlock(FlashSharedBlock* block) {
    // The block is listed first and referenced after, so a failed append leaves its count
    // untouched. The result is one-based; 0 reports failure and must not be recorded as an
    // operand, where it would mean the data stream.
    const int32_t index = m_blocks.PushBack(block);
    if (index < 0)
        return 0;
    block->AddRef();
    return uint32_t(index) + 1;
}

// Gives a texture the same index each time it is named in this snapshot. A null texture and a
// failed append both give kFlashNoTexture.
uint32_t FlashRenderSnapshotImpl::NameTexture(Texture* texture) {
    if (texture == nullptr)
        return kFlashNoTexture;
    Array<Texture*>& textures = m_streams.textures;
    // A frame names few textures; the last ones are the likely ones.
    for (uint32_t i = textures.Count(); i-- > 0;)
        if (textures[i] == texture)
            return i;
    const int32_t index = textures.PushBack(texture);
    return index < 0 ? kFlashNoTexture : uint32_t(index);
}

FlashSharedBlock* FlashRenderSnapshotImpl::HeldBlock(uint32_t operand) const {
    return operand >= 1 && operand <= m_blocks.Count() ? m_blocks[operand - 1] : nullptr;
}

Texture* FlashRenderSnapshotImpl::NamedTexture(uint32_t index) const {
    return index < m_streams.textures.Count() ? m_streams.textures[index] : nullptr;
}

bool FlashRenderSnapshotImpl::Close() {
    if (m_closed)
        return true;
    // The end marker has to go in before the flag is set, as Record refuses a closed snapshot. If
    // it cannot be added, the snapshot stays open and Close may be tried again.
    if (!Record(kFlashEndOfSnapshot))
        return false;
    m_closed = true;
    return true;
}

// Copies the rows into the data stream and adds one entry to rowBytes per update command. The two
// must stay in step, since replay pairs them by order alone, so each failure after the entry is
// added takes it out again.
bool FlashRenderSnapshotImpl::RecordTextureUpdate(uint32_t handle, uint32_t x, uint32_t y, uint32_t width,
                                                  uint32_t height, const uint8_t* rows, size_t rowBytes, size_t pitch) {
    if (m_closed)
        return false;
    Array<uint8_t>& data = m_streams.data;
    Array<uint32_t>& rowCounts = m_streams.rowBytes;
    const uint64_t bytes = uint64_t(rowBytes) * height;
    const uint64_t offset = data.Count();
    const uint64_t padded = PaddedSize(size_t(bytes));
    if (offset + padded > kArrayMaxCount || rowCounts.PushBack(uint32_t(bytes)) < 0)
        return false;
    if ((offset + padded > data.Capacity() && !data.SetCapacity(uint32_t(offset + padded), false)) ||
        !data.TryResize(uint32_t(offset + padded))) {
        rowCounts.RemoveAtSwap(rowCounts.Count() - 1);
        return false;
    }
    uint8_t* out = data.Data() + offset;
    // Drops the gap between source rows: 4 rows of 64 bytes at a pitch of 256 become 256 bytes in
    // one piece.
    for (uint32_t row = 0; row < height; ++row, out += rowBytes)
        std::memcpy(out, rows + row * pitch, rowBytes);
    std::memset(out, 0, size_t(padded - bytes));
    // Position and size are packed as 16-bit halves, so x and width must stay below 65536 or they
    // would spill into y and height.
    const uint32_t operands[] = {handle, x | (y << 16), width | (height << 16), uint32_t(offset)};
    if (!Record(kFlashUpdateTexture, operands, 4)) {
        data.Resize(uint32_t(offset));
        rowCounts.RemoveAtSwap(rowCounts.Count() - 1);
        return false;
    }
    return true;
}

// Copies only the binds, updates and releases of one set of streams to the end of another, and
// rewrites the operands that point into the source's own tables.
bool FlashRenderSnapshotImpl::AppendTextureCommands(FlashCommandStreams& to, const FlashCommandStreams& from) {
    // The source's texture table goes in whole behind the existing one, so its indices move by the
    // old count: with 3 textures present, index 1 becomes 4.
    const uint32_t textureShift = to.textures.Count();
    if (to.textures.Append(from.textures.begin(), from.textures.Count()) < 0)
        return false;
    uint32_t at = 0;
    uint32_t update = 0;
    for (uint8_t command : from.commands) {
        const uint32_t count = command < kFlashCommandLimit ? kFlashCommandOperands[command] : 0;
        if (at + count > from.operands.Count())
            break;
        // Sized by the display start command, whose 18 words are the most in the operand table, so
        // any command fits.
        uint32_t copy[kFlashCommandOperands[kFlashDisplayStart]];
        if (count > 0)
            std::memcpy(copy, from.operands.begin() + at, count * sizeof(uint32_t));
        // Words of commands that are left out are stepped over as well, which keeps the index
        // right for the next one.
        at += count;
        if (!IsFlashTextureCommand(command))
            continue;
        if (command == kFlashUpdateTexture) {
            // The rows move with their command.
            const uint32_t bytes = update < from.rowBytes.Count() ? from.rowBytes[update] : 0;
            ++update;
            const uint32_t padded = uint32_t(PaddedSize(bytes));
            if (uint64_t(copy[3]) + padded > from.data.Count())
                continue;
            const uint32_t offset = to.data.Count();
            if (to.data.Append(from.data.begin() + copy[3], padded) < 0 || to.rowBytes.PushBack(bytes) < 0)
                return false;
            copy[3] = offset;
        } else if (copy[1] != kFlashNoTexture) {
            // Binds and releases both keep the table index in their second word. The no-texture
            // value is left alone, as shifting it would wrap it into a valid index.
            copy[1] += textureShift;
        }
        if (to.operands.Append(copy, count) < 0 || to.commands.PushBack(command) < 0)
            return false;
    }
    return true;
}

// Shortens the chain while frames are dropped, so it does not grow with each one. Only texture
// commands are kept; the draws and held blocks of a dropped snapshot go with it.
void FlashRenderSnapshotImpl::FoldUnheldPredecessors() {
    // Only this snapshot holds a predecessor whose count is 1: no frame can
    // render it any more, and the render thread reaches it only through
    // this snapshot, which is not handed over yet. The count is read first:
    // a render that ended with the frame's release is then seen as done.
    while (m_previous != nullptr && m_previous->RefCount() == 1 && !m_previous->IsRendered()) {
        // The nearest predecessor is folded first and older ones are put in front. For A, B and
        // this one, the first round carries B's commands, the second A's and then B's, so replay
        // meets them in recording order.
        FlashRenderSnapshotImpl* dropped = m_previous;
        // Its carried commands, then its own, then what came after it.
        FlashCommandStreams carried = static_cast<FlashCommandStreams&&>(dropped->m_carried);
        if ((dropped->m_textureCommands > 0 && !AppendTextureCommands(carried, dropped->m_streams)) ||
            (!m_carried.IsEmpty() && !AppendTextureCommands(carried, m_carried))) {
            dropped->m_carried = static_cast<FlashCommandStreams&&>(carried);
            return;  // out of memory: the chain stays as it is
        }
        m_carried = static_cast<FlashCommandStreams&&>(carried);
        // The dropped snapshot's reference to its own predecessor moves here without a change of
        // count. Its link is then cleared, so releasing it leaves the rest of the chain alive.
        m_previous = dropped->m_previous;
        dropped->m_previous = nullptr;
        dropped->Release();
    }
}

void FlashRenderSnapshotImpl::ApplyTextureCommands() {
    // The exchange sets the flag and tells whether it was set before, so the commands of a
    // snapshot take effect once at most.
    if (m_rendered.exchange(true, std::memory_order_acq_rel))
        return;
    Replay(false);
    FreeStreams();
}

bool FlashRenderSnapshotImpl::Render(RenderContext& context) {
    if (m_rendered.exchange(true, std::memory_order_acq_rel))
        return false;
    // The unrendered predecessors (their frames were dropped), oldest first:
    // their binds, updates and releases still apply.
    Array<FlashRenderSnapshotImpl*> chain(kMEMTAG_Flash);
    for (FlashRenderSnapshotImpl* previous = m_previous; previous != nullptr; previous = previous->m_previous) {
        if (previous->IsRendered())
            break;
        chain.PushBack(previous);
    }
    // The chain was gathered from newest to oldest, so it is walked backwards: a handle bound in
    // one frame and released in the next must see the two in that order.
    for (uint32_t i = chain.Count(); i-- > 0;)
        chain[i]->ApplyTextureCommands();
    DropPrevious();
    const bool drew = Replay(true);
    // Freed only after the replay, because the kit was given pointers straight into the streams
    // and held blocks.
    FreeStreams();
    // The masks bound the kit's stencil surface: the context's targets again.
    if (flashkit::PlaybackRenderer* playback = m_renderer->Playback();
        playback != nullptr && playback->TakeTargetChange()) {
        Texture* const colour[4] = {context.ColourTarget(0), context.ColourTarget(1), context.ColourTarget(2),
                                    context.ColourTarget(3)};
        context.SetRenderTargets(colour, context.DepthTarget(), true);
    }
    // The kit sets device state on its own, so the state the engine remembers may no longer match
    // the device. Both caches are invalidated, whether or not something was drawn.
    context.InvalidateStates();
    ShaderBinding::InvalidateAll();
    return drew;
}

}  // namespace Yx
