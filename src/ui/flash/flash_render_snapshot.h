// FlashRenderSnapshotImpl: the Flash drawing of one frame as recorded
// commands (flash_render_commands.h), with the shared blocks and engine
// textures its commands name; and FlashSharedBlock, vertex, index or bitmap
// data copied once and referenced by every snapshot that draws it.
//
// A snapshot is written by its recording renderer on the main thread until
// it is closed (kFlashEndOfSnapshot), then only read: by the render thread,
// which renders it once (its unrendered predecessors' texture commands
// first), or by the next close, which folds an unrendered predecessor that
// nothing but the chain holds into it. Closed snapshots are never written
// again, so the two threads never share a stream being written.
//
// Ownership: reference counted with atomic counts. The renderer holds its
// current snapshot, each snapshot its predecessor until it is rendered, the
// scene frame the snapshot it draws. Memory under kMEMTAG_Flash.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "platform/flash/kit_ref.h"
#include "render/scene/data/flash_render_snapshot.h"

namespace Yx {

class FlashRecordingRenderer;
class Texture;

// Ownership: counted; made with one reference for the cache provider that
// keeps it; each snapshot that names it holds one more. Any thread.
class FlashSharedBlock {
public:
    // A copy of bytes (memory tag kMEMTAG_Flash), made by maker; null when
    // memory runs out.
    static FlashSharedBlock* Create(const void* data, size_t bytes, const FlashRecordingRenderer* maker);

    void AddRef() { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Frees the block with its last reference.
    void Release();
    int32_t RefCount() const { return m_references.load(std::memory_order_acquire); }

    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    size_t Bytes() const { return m_bytes; }
    const FlashRecordingRenderer* Maker() const { return m_maker; }

private:
    FlashSharedBlock() = default;
    std::atomic<int32_t> m_references{1};
    uint32_t m_bytes = 0;
    const FlashRecordingRenderer* m_maker = nullptr;
};

// The streams of recorded commands: command bytes, operand words, the data
// they name by offset (appends padded to 4 bytes), the row bytes of each
// texture update in order, and the engine textures they name by index.
struct FlashCommandStreams {
    FlashCommandStreams();
    // Frees the storage.
    void Clear();
    bool IsEmpty() const { return commands.IsEmpty(); }

    Array<uint8_t> commands;
    Array<uint32_t> operands;
    Array<uint8_t> data;
    Array<uint32_t> rowBytes;
    Array<Texture*> textures;
};

class FlashRenderSnapshotImpl final : public FlashRenderSnapshot {
public:
    // Initial capacities: commands, operand bytes, data bytes, held blocks.
    static constexpr uint32_t kCommandCapacity = 1000;
    static constexpr uint32_t kOperandCapacityBytes = 5000;
    static constexpr uint32_t kDataCapacity = 8000;
    static constexpr uint32_t kHeldBlockCapacity = 100;

    // A new open snapshot of renderer (held) with one reference for the
    // caller; null when memory runs out.
    static FlashRenderSnapshotImpl* Create(FlashRecordingRenderer& renderer);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    void AddRef() override { m_references.fetch_add(1, std::memory_order_relaxed); }
    void Release() override;
    // On the render thread. Replays the unrendered predecessors' texture
    // commands, oldest first, then this snapshot with drawing through the
    // renderer's playback renderer, frees the streams and tells context to
    // send its states again. Nothing the second time.
    bool Render(RenderContext& context) override;

    int32_t RefCount() const { return m_references.load(std::memory_order_acquire); }
    bool IsClosed() const { return m_closed; }
    bool IsRendered() const { return m_rendered.load(std::memory_order_acquire); }
    FlashRenderSnapshotImpl* Previous() const { return m_previous; }

    // ---- Recording (the renderer, main thread, while open). Each answers
    // false when memory runs out (the command is then not recorded).
    bool Record(uint8_t command, const uint32_t* operands = nullptr, uint32_t count = 0);
    // Appends bytes, padded to 4; answers the offset, or -1.
    int64_t AppendData(const void* bytes, size_t size);
    // The update of a texture rectangle: height rows of rowBytes each, read
    // pitch bytes apart, copied into the data stream.
    bool RecordTextureUpdate(uint32_t handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                             const uint8_t* rows, size_t rowBytes, size_t pitch);
    // Holds block (a reference); answers its operand (index + 1), 0 when
    // memory runs out.
    uint32_t HoldBlock(FlashSharedBlock* block);
    // The table index naming texture in operands.
    uint32_t NameTexture(Texture* texture);
    // Appends the end command; the snapshot is closed.
    bool Close();
    // Keeps a counted reference to previous (null: none).
    void SetPrevious(FlashRenderSnapshotImpl* previous);
    // Folds the unrendered predecessors that nothing but this snapshot
    // holds into it: their texture commands are carried ahead of its own,
    // in their order, and they are dropped. Closed snapshots only (main
    // thread).
    void FoldUnheldPredecessors();

    // ---- What was recorded (tests, the replay).
    // The snapshot's own commands.
    const Array<uint8_t>& Commands() const { return m_streams.commands; }
    const Array<uint32_t>& Operands() const { return m_streams.operands; }
    const Array<uint8_t>& Data() const { return m_streams.data; }
    // The row bytes of each update command, in order.
    const Array<uint32_t>& UpdateRowBytes() const { return m_streams.rowBytes; }
    // The texture commands of folded predecessors, run first.
    const FlashCommandStreams& Carried() const { return m_carried; }
    uint32_t HeldBlockCount() const { return m_blocks.Count(); }
    FlashSharedBlock* HeldBlock(uint32_t operand) const;
    Texture* NamedTexture(uint32_t index) const;

    // Replays the carried commands, then its own, through the renderer:
    // every one when draw, only the texture commands otherwise. Answers
    // whether a draw command ran.
    bool Replay(bool draw);
    // For a snapshot that will not be drawn: once, its texture commands
    // run, it counts as rendered and its streams are freed.
    void ApplyTextureCommands();

private:
    explicit FlashRenderSnapshotImpl(FlashRecordingRenderer& renderer);
    ~FlashRenderSnapshotImpl();

    bool ReplayStreams(const FlashCommandStreams& streams, bool draw);
    // Appends the texture commands of from (with their rows and textures)
    // to to.
    static bool AppendTextureCommands(FlashCommandStreams& to, const FlashCommandStreams& from);
    // Frees the streams and drops the held blocks, keeping the snapshot.
    void FreeStreams();
    // The previous snapshot's reference goes; a chain that this frees is
    // freed without recursion.
    void DropPrevious();

    std::atomic<int32_t> m_references{1};
    FlashCommandStreams m_streams;
    FlashCommandStreams m_carried;
    Array<FlashSharedBlock*> m_blocks;
    flashkit::Ref<FlashRecordingRenderer> m_renderer;
    FlashRenderSnapshotImpl* m_previous = nullptr;
    // Texture commands among the snapshot's own.
    uint32_t m_textureCommands = 0;
    std::atomic<bool> m_rendered{false};
    bool m_closed = false;
};

}  // namespace Yx
