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

size_t PaddedSize(size_t size) { return (size + kDataStep - 1) & ~(kDataStep - 1); }

}  // namespace

// ---- Shared blocks

FlashSharedBlock* FlashSharedBlock::Create(const void* data, size_t bytes, const FlashRecordingRenderer* maker) {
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

void FlashSharedBlock::Release() {
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        this->~FlashSharedBlock();
        Memory::Free(this);
    }
}

// ---- Snapshots

FlashRenderSnapshotImpl* FlashRenderSnapshotImpl::Create(FlashRecordingRenderer& renderer) {
    auto* snapshot = new FlashRenderSnapshotImpl(renderer);
    if (snapshot == nullptr)
        return nullptr;
    if (!snapshot->m_commands.Reserve(kCommandCapacity) ||
        !snapshot->m_operands.Reserve(kOperandCapacityBytes / sizeof(uint32_t)) ||
        !snapshot->m_data.Reserve(kDataCapacity) || !snapshot->m_blocks.Reserve(kHeldBlockCapacity)) {
        snapshot->Release();
        return nullptr;
    }
    return snapshot;
}

FlashRenderSnapshotImpl::FlashRenderSnapshotImpl(FlashRecordingRenderer& renderer)
    : m_commands(kMEMTAG_Flash),
      m_operands(kMEMTAG_Flash),
      m_data(kMEMTAG_Flash),
      m_rowBytes(kMEMTAG_Flash),
      m_blocks(kMEMTAG_Flash),
      m_textures(kMEMTAG_Flash),
      m_renderer(&renderer) {}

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
    m_previous = nullptr;
    while (previous != nullptr) {
        if (previous->m_references.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        FlashRenderSnapshotImpl* next = previous->m_previous;
        previous->m_previous = nullptr;
        delete previous;
        previous = next;
    }
}

void FlashRenderSnapshotImpl::SetPrevious(FlashRenderSnapshotImpl* previous) {
    if (previous != nullptr)
        previous->AddRef();
    DropPrevious();
    m_previous = previous;
}

void FlashRenderSnapshotImpl::FreeStreams() {
    for (FlashSharedBlock* block : m_blocks)
        block->Release();
    m_blocks.SetCapacity(0, true);
    m_commands.SetCapacity(0, true);
    m_operands.SetCapacity(0, true);
    m_data.SetCapacity(0, true);
    m_rowBytes.SetCapacity(0, true);
    m_textures.SetCapacity(0, true);
}

bool FlashRenderSnapshotImpl::Record(uint8_t command, const uint32_t* operands, uint32_t count) {
    if (m_closed)
        return false;
    // Operands first: a command byte is never left without its words.
    const uint32_t before = m_operands.Count();
    if (count > 0 && m_operands.Append(operands, count) < 0)
        return false;
    if (m_commands.PushBack(command) < 0) {
        m_operands.Resize(before);
        return false;
    }
    return true;
}

int64_t FlashRenderSnapshotImpl::AppendData(const void* bytes, size_t size) {
    const uint64_t offset = m_data.Count();
    const size_t padded = PaddedSize(size);
    if (offset + padded > kArrayMaxCount || !m_data.TryResize(uint32_t(offset + padded)))
        return -1;
    if (size > 0)
        std::memcpy(m_data.Data() + offset, bytes, size);
    std::memset(m_data.Data() + offset + size, 0, padded - size);
    return int64_t(offset);
}

uint32_t FlashRenderSnapshotImpl::HoldBlock(FlashSharedBlock* block) {
    const int32_t index = m_blocks.PushBack(block);
    if (index < 0)
        return 0;
    block->AddRef();
    return uint32_t(index) + 1;
}

uint32_t FlashRenderSnapshotImpl::NameTexture(Texture* texture) {
    if (texture == nullptr)
        return kFlashNoTexture;
    // A frame names few textures; the last ones are the likely ones.
    for (uint32_t i = m_textures.Count(); i-- > 0;)
        if (m_textures[i] == texture)
            return i;
    const int32_t index = m_textures.PushBack(texture);
    return index < 0 ? kFlashNoTexture : uint32_t(index);
}

FlashSharedBlock* FlashRenderSnapshotImpl::HeldBlock(uint32_t operand) const {
    return operand >= 1 && operand <= m_blocks.Count() ? m_blocks[operand - 1] : nullptr;
}

Texture* FlashRenderSnapshotImpl::NamedTexture(uint32_t index) const {
    return index < m_textures.Count() ? m_textures[index] : nullptr;
}

bool FlashRenderSnapshotImpl::Close() {
    if (m_closed)
        return true;
    if (!Record(kFlashEndOfSnapshot))
        return false;
    m_closed = true;
    return true;
}

bool FlashRenderSnapshotImpl::RecordTextureUpdate(uint32_t handle, uint32_t x, uint32_t y, uint32_t width,
                                                  uint32_t height, const uint8_t* rows, size_t rowBytes, size_t pitch) {
    if (m_closed)
        return false;
    const uint64_t bytes = uint64_t(rowBytes) * height;
    const uint64_t offset = m_data.Count();
    const uint64_t padded = PaddedSize(size_t(bytes));
    if (offset + padded > kArrayMaxCount || m_rowBytes.PushBack(uint32_t(bytes)) < 0)
        return false;
    if (!m_data.TryResize(uint32_t(offset + padded))) {
        m_rowBytes.RemoveAtSwap(m_rowBytes.Count() - 1);
        return false;
    }
    uint8_t* out = m_data.Data() + offset;
    for (uint32_t row = 0; row < height; ++row, out += rowBytes)
        std::memcpy(out, rows + row * pitch, rowBytes);
    std::memset(out, 0, size_t(padded - bytes));
    const uint32_t operands[] = {handle, x | (y << 16), width | (height << 16), uint32_t(offset)};
    if (!Record(kFlashUpdateTexture, operands, 4)) {
        m_data.Resize(uint32_t(offset));
        m_rowBytes.RemoveAtSwap(m_rowBytes.Count() - 1);
        return false;
    }
    return true;
}

bool FlashRenderSnapshotImpl::TakeTextureCommands(const FlashRenderSnapshotImpl& other) {
    Array<uint8_t> commands(kMEMTAG_Flash);
    Array<uint32_t> operands(kMEMTAG_Flash);
    Array<uint8_t> data(kMEMTAG_Flash);
    Array<uint32_t> rowBytes(kMEMTAG_Flash);
    Array<Texture*> textures(kMEMTAG_Flash);
    // The predecessor's texture table comes first, so this snapshot's own
    // indices move up by its size.
    if (textures.Append(other.m_textures.begin(), other.m_textures.Count()) < 0 ||
        textures.Append(m_textures.begin(), m_textures.Count()) < 0)
        return false;
    const uint32_t textureShift = other.m_textures.Count();
    uint32_t at = 0;
    uint32_t update = 0;
    for (uint8_t command : other.m_commands) {
        const uint32_t count = command < kFlashCommandLimit ? kFlashCommandOperands[command] : 0;
        uint32_t copy[kFlashCommandOperands[kFlashDisplayStart]];
        if (count > 0)
            std::memcpy(copy, other.m_operands.begin() + at, count * sizeof(uint32_t));
        at += count;
        if (!IsFlashTextureCommand(command))
            continue;
        if (command == kFlashUpdateTexture) {
            // The rows move with their command.
            const uint32_t bytes = other.m_rowBytes[update++];
            const uint32_t offset = data.Count();
            const uint32_t padded = uint32_t(PaddedSize(bytes));
            if (data.Append(other.m_data.begin() + copy[3], padded) < 0 || rowBytes.PushBack(bytes) < 0)
                return false;
            copy[3] = offset;
        }
        if (operands.Append(copy, count) < 0 || commands.PushBack(command) < 0)
            return false;
    }
    // This snapshot's own commands follow, their data offsets and texture
    // indices moved past what came before.
    const uint32_t dataShift = data.Count();
    if (data.Append(m_data.begin(), m_data.Count()) < 0 ||
        commands.Append(m_commands.begin(), m_commands.Count()) < 0 ||
        rowBytes.Append(m_rowBytes.begin(), m_rowBytes.Count()) < 0)
        return false;
    at = 0;
    for (uint8_t command : m_commands) {
        const uint32_t count = command < kFlashCommandLimit ? kFlashCommandOperands[command] : 0;
        uint32_t copy[kFlashCommandOperands[kFlashDisplayStart]];
        if (count > 0)
            std::memcpy(copy, m_operands.begin() + at, count * sizeof(uint32_t));
        at += count;
        if (command == kFlashVertexData || command == kFlashIndexData || command == kFlashDrawBitmaps) {
            if (copy[3] == 0)
                copy[2] += dataShift;
        } else if (command == kFlashUpdateTexture) {
            copy[3] += dataShift;
        } else if ((command == kFlashBindTexture || command == kFlashReleaseTexture) && copy[1] != kFlashNoTexture) {
            copy[1] += textureShift;
        }
        if (operands.Append(copy, count) < 0)
            return false;
    }
    m_commands = static_cast<Array<uint8_t>&&>(commands);
    m_operands = static_cast<Array<uint32_t>&&>(operands);
    m_data = static_cast<Array<uint8_t>&&>(data);
    m_rowBytes = static_cast<Array<uint32_t>&&>(rowBytes);
    m_textures = static_cast<Array<Texture*>&&>(textures);
    return true;
}

void FlashRenderSnapshotImpl::FoldUnheldPredecessors() {
    // Only this snapshot holds a predecessor whose count is 1: no frame can
    // render it any more, and the render thread reaches it only through
    // this snapshot, which is not handed over yet.
    while (m_previous != nullptr && !m_previous->IsRendered() && m_previous->RefCount() == 1) {
        FlashRenderSnapshotImpl* dropped = m_previous;
        if (!TakeTextureCommands(*dropped))
            return;  // out of memory: the chain stays as it is
        m_previous = dropped->m_previous;
        dropped->m_previous = nullptr;
        dropped->Release();
    }
}

void FlashRenderSnapshotImpl::ApplyTextureCommands() {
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
    for (uint32_t i = chain.Count(); i-- > 0;)
        chain[i]->ApplyTextureCommands();
    DropPrevious();
    const bool drew = Replay(true);
    FreeStreams();
    context.InvalidateStates();
    ShaderBinding::Invalidate();
    return drew;
}

}  // namespace Yx
