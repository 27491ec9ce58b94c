/*
 * Packs each drawing call of the kit into 32-bit operand words and appends them as a command to
 * the current snapshot. State, style and draw calls go straight to Record; vertex, index and
 * bitmap data pass through RecordData first, which copies them into the snapshot or names a shared
 * block kept by the caller's cache provider. Texture binds, updates and releases enter the same
 * command stream, so they keep their order relative to the draws. BeginDisplay resets the blend
 * stack and the last-block pointers that later calls compare against. CaptureSnapshot swaps in a
 * fresh snapshot, and Shutdown applies the texture commands still waiting.
 */
#include "ui/flash/flash_recording_renderer.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_render_commands.h"
#include "ui/flash/flash_render_snapshot.h"
#include "ui/flash/flash_texture.h"

namespace Yx {

namespace {

// Keeps the float's exact bits in an operand word, with no numeric conversion: 1.0f becomes
// 0x3F800000.
uint32_t Word(float value) { return std::bit_cast<uint32_t>(value); }

void PutMatrix(uint32_t* out, const flashkit::Matrix& matrix) {
    for (int i = 0; i < 6; ++i)
        out[i] = Word(matrix.m[i]);
}

// The blend modes below this only deepen the top entry.
constexpr uint32_t kFirstStackedBlendMode = 3;

}  // namespace

// Answers null with nothing left behind when either allocation fails. The listener is registered
// last, so the failure path has none to remove; Shutdown copes with a renderer that has no
// snapshot and Release drops the only reference.
FlashRecordingRenderer* FlashRecordingRenderer::Create(flashkit::PlaybackRenderer* playback) {
    auto* renderer = new FlashRecordingRenderer(playback);
    if (renderer == nullptr)
        return nullptr;
    renderer->m_current = FlashRenderSnapshotImpl::Create(*renderer);
    if (renderer->m_current == nullptr) {
        renderer->Shutdown();
        renderer->Release();
        return nullptr;
    }
    AddDeviceResetListener(renderer);
    renderer->m_listening = true;
    return renderer;
}

FlashRecordingRenderer::FlashRecordingRenderer(flashkit::PlaybackRenderer* playback)
    : m_playback(playback), m_handles(kMEMTAG_Flash), m_freeHandles(kMEMTAG_Flash) {}

// Shutdown clears m_listening, so a renderer already shut down is not removed from the listeners
// twice.
FlashRecordingRenderer::~FlashRecordingRenderer() {
    if (m_listening)
        RemoveDeviceResetListener(this);
}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor, which is what the null test in Create relies on.
void* FlashRecordingRenderer::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Flash); }

void FlashRecordingRenderer::operator delete(void* block) { Memory::Free(block); }

void FlashRecordingRenderer::GetCaps(flashkit::RenderCaps& caps) { caps = kCaps; }

flashkit::Texture* FlashRecordingRenderer::CreateTexture() { return NewTexture(); }

FlashTexture* FlashRecordingRenderer::NewTexture() { return new FlashTexture(*this); }

// Takes no lock, so the caller holds FlashLock(). Without a current snapshot, as after Shutdown,
// the command is dropped.
void FlashRecordingRenderer::Record(uint8_t command, const uint32_t* operands, uint32_t count) {
    if (m_current != nullptr)
        m_current->Record(command, operands, count);
}

// True means refused. Exactly 16777216 bytes still pass, one more does not. Callers compute the
// size in 64 bits, and a size that passes can be narrowed to size_t without loss.
bool FlashRecordingRenderer::RefuseSize(const char* what, uint64_t bytes) {
    if (bytes <= kMaxRecordBytes)
        return false;
    // One flag serves all kinds of data, so only the first refusal in the renderer's life is
    // logged.
    if (!m_sizeRefusalLogged)
        Trace::Printf(TT_Gui, TL_Warning, "Flash: %s of %llu bytes refused (at most %llu a call)", what,
                      (unsigned long long)bytes, (unsigned long long)kMaxRecordBytes);
    m_sizeRefusalLogged = true;
    return true;
}

// ---- Frames and displays

void FlashRecordingRenderer::BeginFrame() { Record(kFlashFrameStart); }

void FlashRecordingRenderer::EndFrame() { Record(kFlashFrameEnd); }

void FlashRecordingRenderer::BeginDisplay(uint32_t backgroundColor, const flashkit::Viewport& viewport, float x0,
                                          float x1, float y0, float y1) {
    // The base entry, mode 0 at depth 1, stands for the state before any push. Balanced pushes and
    // pops bring the stack back to it.
    m_blend[0] = {0, 1};
    m_blendCount = 1;
    m_blendOverflow = 0;
    // Forgetting the last blocks makes each display record its own data, even when the display
    // before it ended with the same block.
    m_lastVertexBlock = nullptr;
    m_lastIndexBlock = nullptr;
    ++m_displays;
    uint32_t operands[kFlashCommandOperands[kFlashDisplayStart]];
    operands[0] = backgroundColor;
    // Words 1 to 13 are the viewport's room, 52 bytes. A larger viewport would run into x0 at word
    // 14, so its size, these indices and the command's operand count have to change together.
    std::memcpy(operands + 1, &viewport, sizeof viewport);
    operands[14] = Word(x0);
    operands[15] = Word(x1);
    operands[16] = Word(y0);
    operands[17] = Word(y1);
    Record(kFlashDisplayStart, operands, kFlashCommandOperands[kFlashDisplayStart]);
}

void FlashRecordingRenderer::EndDisplay() { Record(kFlashDisplayEnd); }

void FlashRecordingRenderer::SetMatrix(const flashkit::Matrix& matrix) {
    uint32_t operands[6];
    PutMatrix(operands, matrix);
    Record(kFlashSetMatrix, operands, 6);
}

void FlashRecordingRenderer::SetUserMatrix(const flashkit::Matrix& matrix) {
    uint32_t operands[6];
    PutMatrix(operands, matrix);
    Record(kFlashSetUserMatrix, operands, 6);
}

void FlashRecordingRenderer::SetColorTransform(const flashkit::ColorTransform& transform) {
    uint32_t operands[8];
    std::memcpy(operands, &transform, sizeof operands);
    Record(kFlashSetColorTransform, operands, 8);
}

// Example after BeginDisplay: push 1 deepens the base to 2 and records nothing; push 5 is recorded
// as a new entry; push 5 and push 2 deepen that one to 3. Of the next four pops only the third,
// which empties the entry for 5, is recorded.
void FlashRecordingRenderer::PushBlendMode(uint32_t mode) {
    // While pushes have overflowed, even a mode that would only deepen the top is counted and
    // recorded. Otherwise PopBlendMode, which serves the overflow first, could not tell which pops
    // belong to recorded pushes.
    if (m_blendOverflow == 0 && m_blendCount > 0) {
        BlendEntry& top = m_blend[m_blendCount - 1];
        if (mode < kFirstStackedBlendMode || mode == top.mode) {
            ++top.depth;
            return;
        }
    }
    if (m_blendOverflow == 0 && m_blendCount < kBlendStackSize)
        m_blend[m_blendCount++] = {mode, 1};
    else
        ++m_blendOverflow;  // recorded, and so is its pop
    Record(kFlashPushBlendMode, &mode, 1);
}

void FlashRecordingRenderer::PopBlendMode() {
    if (m_blendOverflow > 0) {
        --m_blendOverflow;
        Record(kFlashPopBlendMode);
        return;
    }
    if (m_blendCount == 0)
        return;
    // The entry still has pushes that were never recorded, so this pop must stay unrecorded too.
    if (--m_blend[m_blendCount - 1].depth > 0)
        return;
    --m_blendCount;
    Record(kFlashPopBlendMode);
}

// ---- Data

uint32_t FlashRecordingRenderer::HandleOf(const flashkit::Texture* texture) const {
    // Handle 0 means no texture, since real handles start at 1. The renderer test also guards the
    // cast below: textures made by this renderer are FlashTextures, another renderer's need not
    // be.
    if (texture == nullptr || texture->GetRenderer() != this)
        return 0;
    return static_cast<const FlashTexture*>(texture)->Handle();
}

// On success exactly one way of naming the data is filled in: held is nonzero for a shared block,
// or held is 0 and offset locates the bytes copied into the snapshot. On false the caller records
// no command, so no command refers to data that was not stored.
bool FlashRecordingRenderer::RecordData(const void* data, uint64_t bytes, flashkit::CacheProvider* cache, bool useBlock,
                                        FlashSharedBlock*& blockOut, uint32_t& offset, uint32_t& held) {
    blockOut = nullptr;
    offset = 0;
    held = 0;
    if (m_current == nullptr || (data == nullptr && bytes > 0))
        return false;
    if (useBlock && cache != nullptr) {
        // The pointer is only trusted as a FlashSharedBlock once cache->renderer is known to be
        // this one; the test below checks that before it calls Bytes().
        auto* block = static_cast<FlashSharedBlock*>(cache->block);
        // The kit keeps a provider only while its data stays the same; a
        // block of another size is not the same data.
        if (block == nullptr || cache->renderer != this || block->Bytes() != bytes) {
            // The old block goes back through the renderer that made it. The assignment after it
            // also clears a provider for which no release ran, so a failed Create leaves the
            // provider empty.
            if (cache->block != nullptr && cache->renderer != nullptr)
                cache->renderer->ReleaseCachedData(cache);
            *cache = flashkit::CacheProvider();
            block = FlashSharedBlock::Create(data, size_t(bytes), this);
            if (block != nullptr) {
                cache->block = block;
                cache->renderer = this;
            }
        }
        // When no block could be made, the data falls through to the plain copy below and the draw
        // is kept.
        if (block != nullptr) {
            blockOut = block;
            // The block's number is valid in this snapshot only, so each snapshot that uses the
            // block has to hold it itself. Zero means it could not be held.
            held = m_current->HoldBlock(block);
            return held != 0;
        }
    }
    const int64_t at = m_current->AppendData(data, size_t(bytes));
    if (at < 0)
        return false;
    offset = uint32_t(at);
    return true;
}

// The operands are format, count, data offset and held block number, the last two filled in by
// RecordData.
void FlashRecordingRenderer::RecordGeometry(uint8_t command, const void* data, uint32_t count, uint32_t format,
                                            uint64_t bytes, uint32_t threshold, flashkit::CacheProvider* cache,
                                            const FlashSharedBlock*& last) {
    if (count == 0 || RefuseSize(command == kFlashVertexData ? "vertex data" : "index data", bytes))
        return;
    // The threshold itself is still copied: 8 vertices go into the snapshot, 9 go through a block.
    const bool useBlock = count > threshold;
    if (useBlock && cache != nullptr && cache->renderer == this && last != nullptr && cache->block == last &&
        last->Bytes() == bytes)
        return;  // the display's current data already
    FlashSharedBlock* block;
    uint32_t operands[4] = {format, count, 0, 0};
    if (!RecordData(data, bytes, cache, useBlock, block, operands[2], operands[3]))
        return;
    if (block != nullptr)
        last = block;
    Record(command, operands, 4);
}

// The multiplication is widened first: in 32 bits, 2^30 elements of 4 bytes would wrap to 0 and
// slip past the size limit.
void FlashRecordingRenderer::SetVertexData(const void* vertices, uint32_t count, uint32_t format,
                                           flashkit::CacheProvider* cache) {
    RecordGeometry(kFlashVertexData, vertices, count, format, uint64_t(count) * flashkit::VertexSize(format),
                   kVertexBlockThreshold, cache, m_lastVertexBlock);
}

void FlashRecordingRenderer::SetIndexData(const void* indices, uint32_t count, uint32_t format,
                                          flashkit::CacheProvider* cache) {
    RecordGeometry(kFlashIndexData, indices, count, format, uint64_t(count) * flashkit::IndexSize(format),
                   kIndexBlockThreshold, cache, m_lastIndexBlock);
}

// Drops the provider's own reference to the block and empties the provider. Only a block of this
// renderer is released here, because the cast holds for no other.
void FlashRecordingRenderer::ReleaseCachedData(flashkit::CacheProvider* cache) {
    if (cache == nullptr)
        return;
    if (cache->renderer == this && cache->block != nullptr)
        static_cast<FlashSharedBlock*>(cache->block)->Release();
    *cache = flashkit::CacheProvider();
}

void FlashRecordingRenderer::DrawBitmaps(const flashkit::BitmapDesc* bitmaps, uint32_t count, uint32_t startIndex,
                                         const flashkit::Matrix& matrix, flashkit::Texture* texture,
                                         flashkit::CacheProvider* cache) {
    const uint64_t bytes = uint64_t(count) * sizeof(flashkit::BitmapDesc);
    if (count == 0 || bitmaps == nullptr || RefuseSize("bitmap data", bytes))
        return;
    FlashSharedBlock* block;
    uint32_t operands[kFlashCommandOperands[kFlashDrawBitmaps]] = {count, 0, 0, 0, HandleOf(texture)};
    PutMatrix(operands + 5, matrix);
    // The copy starts at startIndex and covers count entries, so bitmaps before the start are not
    // recorded.
    if (!RecordData(bitmaps + startIndex, bytes, cache, count > kBitmapBlockThreshold, block, operands[2], operands[3]))
        return;
    Record(kFlashDrawBitmaps, operands, kFlashCommandOperands[kFlashDrawBitmaps]);
}

// ---- Draws and styles

void FlashRecordingRenderer::DrawIndexedTriList(int32_t baseVertex, int32_t minVertex, int32_t vertexCount,
                                                int32_t startIndex, int32_t triangleCount) {
    const uint32_t operands[6] = {uint32_t(baseVertex), uint32_t(minVertex),     uint32_t(vertexCount),
                                  uint32_t(startIndex), uint32_t(triangleCount), 0};
    Record(kFlashDrawTriangles, operands, 6);
}

void FlashRecordingRenderer::DrawLineStrip(int32_t baseVertex, int32_t lineCount) {
    const uint32_t operands[3] = {uint32_t(baseVertex), uint32_t(lineCount), 0};
    Record(kFlashDrawLineStrip, operands, 3);
}

void FlashRecordingRenderer::LineStyleDisable() { Record(kFlashLinesOff); }

void FlashRecordingRenderer::LineStyleColor(uint32_t color) { Record(kFlashLineColor, &color, 1); }

void FlashRecordingRenderer::FillStyleDisable() { Record(kFlashFillOff); }

void FlashRecordingRenderer::FillStyleColor(uint32_t color) { Record(kFlashFillColor, &color, 1); }

void FlashRecordingRenderer::FillStyleBitmap(const flashkit::FillTexture& fill) {
    uint32_t operands[8];
    operands[0] = HandleOf(fill.texture);
    PutMatrix(operands + 1, fill.matrix);
    // Wrap fills the low byte and sample the next: wrap 1 with sample 2 gives 0x0201. Wrap must
    // stay below 256 or it would spill into sample.
    operands[7] = uint32_t(fill.wrap) | uint32_t(fill.sample) << 8;
    Record(kFlashBitmapFill, operands, 8);
}

// Chooses among three commands by the textures really present. For example, a two-texture kind
// with only texture1 set becomes the one-texture kind and records texture1; with neither set it is
// recorded as the plain fill, which carries no operands.
void FlashRecordingRenderer::FillStyleGouraud(uint32_t kind, const flashkit::FillTexture* texture0,
                                              const flashkit::FillTexture* texture1) {
    const bool has0 = texture0 != nullptr && texture0->texture != nullptr;
    const bool has1 = texture1 != nullptr && texture1->texture != nullptr;
    // A two-texture fill missing one becomes the one-texture fill of the
    // texture that is there.
    if (kind == flashkit::kGouraudTwoTextures && has0 != has1)
        kind = flashkit::kGouraudTexture;
    else if (kind == flashkit::kGouraudTwoTexturesWithColor && has0 != has1)
        kind = flashkit::kGouraudTextureWithColor;
    const bool one =
        (kind == flashkit::kGouraudTexture || kind == flashkit::kGouraudTextureWithColor) && (has0 || has1);
    const bool two =
        (kind == flashkit::kGouraudTwoTextures || kind == flashkit::kGouraudTwoTexturesWithColor) && has0 && has1;
    if (one) {
        // A one-texture kind given both textures uses texture0.
        const flashkit::FillTexture& fill = has0 ? *texture0 : *texture1;
        uint32_t operands[9];
        operands[0] = kind;
        operands[1] = HandleOf(fill.texture);
        PutMatrix(operands + 2, fill.matrix);
        operands[8] = uint32_t(fill.wrap) | uint32_t(fill.sample) << 8;
        Record(kFlashGouraudFillOne, operands, 9);
    } else if (two) {
        uint32_t operands[16];
        operands[0] = kind;
        operands[1] = HandleOf(texture0->texture);
        operands[2] = HandleOf(texture1->texture);
        PutMatrix(operands + 3, texture0->matrix);
        PutMatrix(operands + 9, texture1->matrix);
        // Both wraps come first, then both samples, unlike the one-texture word: wraps 1 and 2
        // with samples 3 and 4 give 0x04030201.
        operands[15] = uint32_t(texture0->wrap) | uint32_t(texture1->wrap) << 8 | uint32_t(texture0->sample) << 16 |
                       uint32_t(texture1->sample) << 24;
        Record(kFlashGouraudFillTwo, operands, 16);
    } else {
        Record(kFlashGouraudFill);
    }
}

void FlashRecordingRenderer::BeginMask(uint32_t mode) { Record(kFlashMaskStart, &mode, 1); }

void FlashRecordingRenderer::EndMask() { Record(kFlashMaskEnd); }

void FlashRecordingRenderer::DisableMask() { Record(kFlashMaskOff); }

// ---- Snapshots

FlashRenderSnapshotImpl* FlashRecordingRenderer::CaptureSnapshot() {
    if (m_current == nullptr)
        return nullptr;
    // The successor is allocated before anything is closed, so running out of memory leaves the
    // current snapshot open for recording. A failed Close likewise gives up the successor and
    // leaves m_current in place.
    FlashRenderSnapshotImpl* next = FlashRenderSnapshotImpl::Create(*this);
    if (next == nullptr)
        return nullptr;
    FlashRenderSnapshotImpl* closed = m_current;
    if (!closed->Close()) {
        next->Release();
        return nullptr;
    }
    closed->FoldUnheldPredecessors();
    next->SetPrevious(closed);
    m_current = next;
    // Block numbers belong to the snapshot that held the block. Without this reset the new
    // snapshot could skip recording a block it never held.
    m_lastVertexBlock = nullptr;
    m_lastIndexBlock = nullptr;
    // The renderer's reference goes to the caller.
    return closed;
}

// ---- Texture handles (main thread)

uint32_t FlashRecordingRenderer::TakeHandle() {
    // Only the table lock is taken, since the render thread uses the table as well. The new
    // entry's number is read under the same lock as the push: the first entry gives handle 1. A
    // failed push answers 0, which the Record calls for textures ignore.
    OsLock lock(m_tableLock);
    if (!m_freeHandles.IsEmpty()) {
        const uint32_t handle = m_freeHandles.Back();
        // The entry removed is the last one, so nothing is swapped and the handle freed most
        // recently is reused first.
        m_freeHandles.RemoveAtSwap(m_freeHandles.Count() - 1);
        return handle;
    }
    if (m_handles.PushBack(HandleEntry()) < 0)
        return 0;
    return m_handles.Count();
}

// Takes FlashLock() itself, as do RecordUpdate and RecordRelease. NameTexture turns the engine
// texture into a word of the current snapshot, so it has to run on the snapshot that receives the
// command.
void FlashRecordingRenderer::RecordBind(uint32_t handle, Texture* texture) {
    OsLock lock(FlashLock());
    if (m_current == nullptr || handle == 0)
        return;
    const uint32_t operands[2] = {handle, m_current->NameTexture(texture)};
    m_current->Record(kFlashBindTexture, operands, 2);
}

bool FlashRecordingRenderer::RecordUpdate(uint32_t handle, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                                          const uint8_t* rows, size_t rowBytes, size_t pitch) {
    OsLock lock(FlashLock());
    // The size counts only the bytes of the rows themselves, not the padding that a larger pitch
    // leaves between them.
    if (m_current == nullptr || handle == 0 || RefuseSize("texture update", uint64_t(rowBytes) * height))
        return false;
    return m_current->RecordTextureUpdate(handle, x, y, width, height, rows, rowBytes, pitch);
}

void FlashRecordingRenderer::RecordRelease(uint32_t handle, Texture* texture, uint32_t resource) {
    OsLock lock(FlashLock());
    if (handle == 0)
        return;
    if (m_current == nullptr) {
        // After shut-down nothing replays: the release applies at once.
        ApplyRelease(handle, texture, resource);
        return;
    }
    const uint32_t operands[3] = {handle, m_current->NameTexture(texture), resource};
    m_current->Record(kFlashReleaseTexture, operands, 3);
}

// ---- Shut-down

void FlashRecordingRenderer::Shutdown() {
    // A second call finds no listener, no snapshot and an empty table, so it does no harm.
    // FlashLock() is taken before the table lock; code that holds the table lock must not wait for
    // FlashLock(), or the two could deadlock.
    OsLock lock(FlashLock());
    if (m_listening) {
        RemoveDeviceResetListener(this);
        m_listening = false;
    }
    if (FlashRenderSnapshotImpl* last = m_current) {
        // Cleared before the replay, so anything recorded from here on is dropped and a texture
        // release applies at once.
        m_current = nullptr;
        // The commands no frame applied: texture binds, updates and releases
        // (the releases free the engine textures), without drawing.
        last->Close();
        Array<FlashRenderSnapshotImpl*> chain(kMEMTAG_Flash);
        // Walks back from the newest snapshot and stops at the first rendered one, whose commands
        // have already been applied.
        for (FlashRenderSnapshotImpl* snapshot = last; snapshot != nullptr && !snapshot->IsRendered();
             snapshot = snapshot->Previous())
            chain.PushBack(snapshot);
        // Oldest first, so a handle's bind is applied before its updates and its release: with
        // three snapshots the order is 2, 1, 0.
        for (uint32_t i = chain.Count(); i-- > 0;)
            chain[i]->ApplyTextureCommands();
        // The chain holds plain pointers kept alive through this last snapshot, so its release has
        // to follow the loop.
        last->Release();
    }
    OsLock table(m_tableLock);
    for (HandleEntry& entry : m_handles) {
        // The back pointer is cleared only while it still names this entry's kit texture; one set
        // for another kit texture is left alone. Otherwise the engine texture would point at an
        // object the table is about to let go.
        if (entry.engine != nullptr && entry.engine->kitTexture == entry.texture.Get())
            entry.engine->kitTexture = nullptr;
    }
    m_handles.SetCapacity(0, true);
    m_freeHandles.SetCapacity(0, true);
    m_playback.Reset();
}

}  // namespace Yx
