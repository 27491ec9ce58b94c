// FlashRecordingRenderer: the renderer movies display into on the main
// thread. It draws nothing: every call of the kit is recorded as a command
// into the current snapshot (FlashRenderSnapshotImpl), which CaptureSnapshot
// closes and hands to the frame; the render thread replays it on the kit's
// playback renderer. Textures are named by small handles, so the main
// thread never touches a device texture.
//
// Recording rules: a blend mode below 3, or the mode already on top, only
// deepens the top entry (nothing recorded), and a pop records only when its
// entry empties. Vertex data of more than 8 vertices, index data of more
// than 16 indices and draws of more than 8 bitmaps go through the cache
// provider's shared block (copied once, then referenced); a vertex or index
// block that is already the last one of the display is not recorded again.
//
// Texture handles: handle h is entry h - 1 of the table, which the render
// thread fills when it replays the bind; released handles are reused.
//
// Ownership: reference counted (the kit state, the render configuration,
// definitions, textures and snapshots hold it). Recording runs on the main
// thread under FlashLock(); the replay on the render thread; the handle
// table is shared by both under the renderer's own lock. Shutdown breaks
// the renderer's tie to its snapshots at kit shut-down.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"
#include "platform/flash/playback_renderer.h"
#include "platform/os/os_sync.h"
#include "render/device/graphics_manager.h"

namespace Yx {

class FlashRenderSnapshotImpl;
class FlashSharedBlock;
class FlashTexture;
class Texture;

class FlashRecordingRenderer final : public flashkit::Renderer, public DeviceResetListener {
public:
    static constexpr uint32_t kBlendStackSize = 16;
    // Above these counts, data goes through the cache provider's block.
    static constexpr uint32_t kVertexBlockThreshold = 8;
    static constexpr uint32_t kIndexBlockThreshold = 16;
    static constexpr uint32_t kBitmapBlockThreshold = 8;
    // One call records at most this many bytes of data; larger calls are
    // refused (logged).
    static constexpr uint64_t kMaxRecordBytes = 16u << 20;
    // The capability words reported to the kit; the last is the largest
    // texture side.
    static constexpr flashkit::RenderCaps kCaps{13068, 27, 875, 2048};

    // A renderer replaying on playback (a reference is taken), with its
    // first snapshot; null when memory runs out. It listens for device
    // resets until Shutdown.
    static FlashRecordingRenderer* Create(flashkit::PlaybackRenderer* playback);

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // ---- The kit's renderer (recording).
    void GetCaps(flashkit::RenderCaps& caps) override;
    // A FlashTexture.
    flashkit::Texture* CreateTexture() override;
    void BeginFrame() override;
    void EndFrame() override;
    void BeginDisplay(uint32_t backgroundColor, const flashkit::Viewport& viewport, float x0, float x1, float y0,
                      float y1) override;
    void EndDisplay() override;
    void SetMatrix(const flashkit::Matrix& matrix) override;
    void SetUserMatrix(const flashkit::Matrix& matrix) override;
    void SetColorTransform(const flashkit::ColorTransform& transform) override;
    void PushBlendMode(uint32_t mode) override;
    void PopBlendMode() override;
    void SetVertexData(const void* vertices, uint32_t count, uint32_t format, flashkit::CacheProvider* cache) override;
    void SetIndexData(const void* indices, uint32_t count, uint32_t format, flashkit::CacheProvider* cache) override;
    void ReleaseCachedData(flashkit::CacheProvider* cache) override;
    void DrawIndexedTriList(int32_t baseVertex, int32_t minVertex, int32_t vertexCount, int32_t startIndex,
                            int32_t triangleCount) override;
    void DrawLineStrip(int32_t baseVertex, int32_t lineCount) override;
    void LineStyleDisable() override;
    void LineStyleColor(uint32_t color) override;
    void FillStyleDisable() override;
    void FillStyleColor(uint32_t color) override;
    void FillStyleBitmap(const flashkit::FillTexture& fill) override;
    void FillStyleGouraud(uint32_t kind, const flashkit::FillTexture* texture0,
                          const flashkit::FillTexture* texture1) override;
    void DrawBitmaps(const flashkit::BitmapDesc* bitmaps, uint32_t count, uint32_t startIndex,
                     const flashkit::Matrix& matrix, flashkit::Texture* texture,
                     flashkit::CacheProvider* cache) override;
    void BeginMask(uint32_t mode) override;
    void EndMask() override;
    void DisableMask() override;

    // ---- Snapshots (main thread).
    // Closes the current snapshot, folds into it the unrendered
    // predecessors nothing else holds, and starts the next one (which holds
    // the closed one as its predecessor). Answers the closed snapshot with
    // one reference for the caller; null when memory runs out (then nothing
    // is closed and recording goes on into the same snapshot).
    FlashRenderSnapshotImpl* CaptureSnapshot();
    FlashRenderSnapshotImpl* CurrentSnapshot() const { return m_current; }
    // Views displayed since the renderer was made.
    uint64_t Displays() const { return m_displays; }

    // ---- Textures (main thread, FlashTexture).
    // A FlashTexture with one reference for the caller, or null.
    FlashTexture* NewTexture();
    // A free handle (reused first).
    uint32_t TakeHandle();
    // The commands of a texture's life. texture: the engine texture the
    // handle shows; resource: the reference word of the texture resource
    // it came from (the null reference when the texture is the handle's
    // own, which the release then hands to the graphics manager).
    void RecordBind(uint32_t handle, Texture* texture);
    // Rows of width x height texels, pitch bytes apart.
    bool RecordUpdate(uint32_t handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height, const uint8_t* rows,
                      size_t rowBytes, size_t pitch);
    void RecordRelease(uint32_t handle, Texture* texture, uint32_t resource);

    // ---- The render thread (the replay of the texture commands).
    flashkit::PlaybackRenderer* Playback() const { return m_playback.Get(); }
    void ApplyBind(uint32_t handle, Texture* texture);
    // rows: pitch bytes apart.
    void ApplyUpdate(uint32_t handle, const flashkit::TextureRect& rect, const uint8_t* rows, size_t pitch);
    void ApplyRelease(uint32_t handle, Texture* texture, uint32_t resource);
    // The kit texture of handle (null before its bind is replayed).
    flashkit::PlaybackTexture* HandleTexture(uint32_t handle) const;
    uint32_t HandleCount() const;
    uint32_t FreeHandleCount() const;
    // Replays a corrupt command ended (an offset, count or handle that
    // does not hold); each logged once.
    uint32_t CorruptReplays() const { return m_corruptReplays.load(std::memory_order_relaxed); }
    void CountCorruptReplay() { m_corruptReplays.fetch_add(1, std::memory_order_relaxed); }

    // ---- Device resets: the kit textures are made again from their
    // engine textures.
    // Forwarded to the playback renderer (its default-pool objects go and
    // come back); after a reset the kit textures are initialised again.
    void OnDeviceLost() override;
    void OnDeviceReset() override;

    // At kit shut-down (device held): closes the current snapshot, applies
    // the texture commands no render applied, drops the snapshots, the
    // handle table and the playback renderer, and stops listening for
    // resets. The renderer draws and records nothing afterwards.
    void Shutdown();

private:
    friend class FlashRenderSnapshotImpl;

    explicit FlashRecordingRenderer(flashkit::PlaybackRenderer* playback);
    ~FlashRecordingRenderer() override;

    struct BlendEntry {
        uint32_t mode;
        uint32_t depth;
    };
    struct HandleEntry {
        flashkit::Ref<flashkit::PlaybackTexture> texture;
        Texture* engine = nullptr;
    };

    void Record(uint8_t command, const uint32_t* operands = nullptr, uint32_t count = 0);
    // Vertex, index and bitmap data: the operand naming it (block index + 1
    // with blockOut set, or the data offset with blockOut null); false when
    // nothing is to be recorded.
    bool RecordData(const void* data, uint64_t bytes, flashkit::CacheProvider* cache, bool useBlock,
                    FlashSharedBlock*& blockOut, uint32_t& offset, uint32_t& held);
    // Vertex or index data: above threshold through the provider's block,
    // nothing when that block is last already (last is updated).
    void RecordGeometry(uint8_t command, const void* data, uint32_t count, uint32_t format, uint64_t bytes,
                        uint32_t threshold, flashkit::CacheProvider* cache, const FlashSharedBlock*& last);
    uint32_t HandleOf(const flashkit::Texture* texture) const;
    // The kit texture of handle for a drawing replay.
    flashkit::Texture* DrawTexture(uint32_t handle) const;
    bool RefuseSize(const char* what, uint64_t bytes);

    flashkit::Ref<flashkit::PlaybackRenderer> m_playback;
    FlashRenderSnapshotImpl* m_current = nullptr;
    BlendEntry m_blend[kBlendStackSize] = {};
    uint32_t m_blendCount = 0;
    // Pushes beyond the stack's room; each is recorded, as is its pop.
    uint32_t m_blendOverflow = 0;
    const FlashSharedBlock* m_lastVertexBlock = nullptr;
    const FlashSharedBlock* m_lastIndexBlock = nullptr;
    std::atomic<uint32_t> m_corruptReplays{0};
    mutable OsCriticalSection m_tableLock;
    Array<HandleEntry> m_handles;
    Array<uint32_t> m_freeHandles;
    uint64_t m_displays = 0;
    bool m_listening = false;
    bool m_sizeRefusalLogged = false;
};

}  // namespace Yx
