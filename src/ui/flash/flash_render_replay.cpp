// The replay of a snapshot on the render thread: its commands through the
// kit's playback renderer, and the texture commands' effect on the handle
// table.
#include <bit>
#include <cstring>

#include "core/trace.h"
#include "render/device/graphics_manager.h"
#include "render/device/kit_texture.h"
#include "render/device/texture.h"
#include "resources/rs_ref.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_render_commands.h"
#include "ui/flash/flash_render_snapshot.h"

namespace Yx {

namespace {

// The operand word holds the float's bit pattern, not a number to convert: 0x3F800000 comes back
// as 1.0.
float Float(uint32_t word) { return std::bit_cast<float>(word); }

// Reads six words starting at the given one and checks nothing: the caller has already made sure
// that the command's full operand count lies inside the stream.
flashkit::Matrix MatrixAt(const uint32_t* words) {
    flashkit::Matrix matrix;
    for (int i = 0; i < 6; ++i)
        matrix.m[i] = Float(words[i]);
    return matrix;
}

}  // namespace

// Returns whether the snapshot's own streams issued a draw. The carried streams run with drawing
// off, so only their texture commands take effect and their result is of no interest.
bool FlashRenderSnapshotImpl::Replay(bool draw) {
    // Folded predecessors' binds, updates and releases come first.
    ReplayStreams(m_carried, false);
    return ReplayStreams(m_streams, draw);
}

// Walks the command bytes with one running operand index, since a command's words are found only
// by adding up the counts of those before it. Texture commands run at once through the handle
// table; the others go to the playback renderer when drawing. Returns true once a draw call has
// been issued, also when a later command ends the replay early.
bool FlashRenderSnapshotImpl::ReplayStreams(const FlashCommandStreams& streams, bool draw) {
    FlashRecordingRenderer& renderer = *m_renderer;
    // Without a playback renderer the walk still goes on, with drawing off, so that releases reach
    // the handle table and the engine textures.
    flashkit::PlaybackRenderer* playback = renderer.Playback();
    if (playback == nullptr)
        draw = false;
    const uint32_t* operands = streams.operands.begin();
    const uint32_t operandCount = streams.operands.Count();
    const uint8_t* data = streams.data.begin();
    const uint64_t dataBytes = streams.data.Count();
    // An index outside the table gives null, which is how kFlashNoTexture (0xFFFFFFFF) turns back
    // into no texture.
    auto texture = [&](uint32_t index) { return index < streams.textures.Count() ? streams.textures[index] : nullptr; };
    // Bulk data of a command: a held block or the data stream, whole and
    // inside it, else null (the command is skipped).
    auto bulk = [&](uint32_t offset, uint32_t held, uint64_t bytes) -> const void* {
        // A held block is used from its start, so the offset operand counts only when the held
        // operand is 0.
        if (held != 0) {
            const FlashSharedBlock* block = HeldBlock(held);
            return block != nullptr && block->Bytes() >= bytes ? block->Data() : nullptr;
        }
        // The sum is made in 64 bits: in 32 bits, an offset of 0xFFFFFFF0 plus 0x20 bytes would
        // wrap to 0x10 and pass the test.
        return uint64_t(offset) + bytes <= dataBytes ? data + offset : nullptr;
    };
    // A texture handle a draw names: 0 (none) or one of the table.
    const uint32_t handles = renderer.HandleCount();
    // Handles are one-based, so a handle equal to the count is the last entry and still holds.
    // Handle 0 passes as well and later gives a null texture.
    auto handleHolds = [&](uint32_t handle) { return handle <= handles; };
    bool drew = false;
    uint32_t at = 0;
    uint32_t update = 0;
    // The command and operand index of a corrupt command, which ends the
    // replay: a replay runs unattended on the render thread.
    auto corrupt = [&](uint8_t command) {
        renderer.CountCorruptReplay();
        Trace::Printf(TT_Gui, TL_Error, "Flash: command %u at operand %u does not hold: the snapshot's replay ends",
                      command, at);
    };
    for (uint8_t command : streams.commands) {
        if (command == 0 || command >= kFlashCommandLimit)
            break;  // never recorded
        const uint32_t count = kFlashCommandOperands[command];
        // A command whose words run past the operand stream ends the walk, before anything reads
        // them.
        if (at + count > operandCount)
            break;
        const uint32_t* w = operands + at;
        // Advanced before any of the skips below, so a command that is not run still uses up its
        // words and the next one finds its own.
        at += count;
        if (command == kFlashBindTexture) {
            renderer.ApplyBind(w[0], texture(w[1]));
            continue;
        }
        if (command == kFlashUpdateTexture) {
            // The byte count of an update is not among its operands. It stands in rowBytes, one
            // entry per update in recording order.
            const uint32_t bytes = update < streams.rowBytes.Count() ? streams.rowBytes[update] : 0;
            // Counted even if the update is then skipped; otherwise later updates would read the
            // sizes of earlier ones.
            ++update;
            // Two coordinates share a word, the low half first: 0x00200010 in w[1] is x 16, y 32.
            const flashkit::TextureRect rect{w[1] & 0xFFFF, w[1] >> 16, w[2] & 0xFFFF, w[2] >> 16};
            const void* rows = bulk(w[3], 0, bytes);
            // The rows were packed without gaps when recorded, so the pitch is the byte count over
            // the height: 256 bytes in 4 rows give 64. The height test also keeps the division
            // from a zero divisor.
            if (rows != nullptr && rect.height != 0)
                renderer.ApplyUpdate(w[0], rect, static_cast<const uint8_t*>(rows), bytes / rect.height);
            continue;
        }
        if (command == kFlashReleaseTexture) {
            renderer.ApplyRelease(w[0], texture(w[1]), w[2]);
            continue;
        }
        if (!draw)
            continue;
        // The handle operand sits at a different word for different commands: first in a bitmap
        // fill, after the kind in the gradient fills, fifth in a bitmap draw. They are checked
        // here, ahead of the switch, so that no part of a command with a bad handle reaches the
        // kit.
        const bool badHandle = (command == kFlashBitmapFill && !handleHolds(w[0])) ||
                               (command == kFlashGouraudFillOne && !handleHolds(w[1])) ||
                               (command == kFlashGouraudFillTwo && !(handleHolds(w[1]) && handleHolds(w[2]))) ||
                               (command == kFlashDrawBitmaps && !handleHolds(w[4]));
        if (badHandle) {
            corrupt(command);
            return drew;
        }
        switch (command) {
            case kFlashFrameStart:
                playback->BeginFrame();
                break;
            case kFlashFrameEnd:
                playback->EndFrame();
                break;
            case kFlashDisplayStart: {
                flashkit::Viewport viewport;
                // The viewport takes words 1 to 13, between the background colour in word 0 and
                // the visible rectangle in words 14 to 17, which makes up the 18 operands.
                std::memcpy(static_cast<void*>(&viewport), w + 1, sizeof viewport);
                playback->BeginDisplay(w[0], viewport, Float(w[14]), Float(w[15]), Float(w[16]), Float(w[17]));
                break;
            }
            case kFlashDisplayEnd:
                // The pointers given to the kit lead into the data stream or a held block, which
                // Render frees after the replay. They are taken back before the display ends.
                playback->SetVertexData(nullptr, 0, flashkit::kVertexNone, nullptr);
                playback->SetIndexData(nullptr, 0, flashkit::kIndexNone, nullptr);
                playback->EndDisplay();
                break;
            case kFlashSetMatrix:
                playback->SetMatrix(MatrixAt(w));
                break;
            case kFlashSetUserMatrix:
                playback->SetUserMatrix(MatrixAt(w));
                break;
            case kFlashSetColorTransform: {
                flashkit::ColorTransform transform;
                std::memcpy(static_cast<void*>(&transform), w, sizeof transform);
                playback->SetColorTransform(transform);
                break;
            }
            case kFlashPushBlendMode:
                playback->PushBlendMode(w[0]);
                break;
            case kFlashPopBlendMode:
                playback->PopBlendMode();
                break;
            case kFlashLinesOff:
                playback->LineStyleDisable();
                break;
            case kFlashLineColor:
                playback->LineStyleColor(w[0]);
                break;
            case kFlashFillOff:
                playback->FillStyleDisable();
                break;
            case kFlashFillColor:
                playback->FillStyleColor(w[0]);
                break;
            case kFlashBitmapFill: {
                // The last word packs two bytes, and the casts cut each one out: 0x0201 gives wrap
                // 1 and sample 2.
                flashkit::FillTexture fill{renderer.DrawTexture(w[0]), MatrixAt(w + 1), uint8_t(w[7]),
                                           uint8_t(w[7] >> 8)};
                playback->FillStyleBitmap(fill);
                break;
            }
            case kFlashGouraudFill:
                playback->FillStyleGouraud(flashkit::kGouraudColor, nullptr, nullptr);
                break;
            case kFlashGouraudFillOne: {
                flashkit::FillTexture fill{renderer.DrawTexture(w[1]), MatrixAt(w + 2), uint8_t(w[8]),
                                           uint8_t(w[8] >> 8)};
                playback->FillStyleGouraud(w[0], &fill, nullptr);
                break;
            }
            case kFlashGouraudFillTwo: {
                // Both wrap bytes come before both sample bytes, so the two fills interleave:
                // 0x04030201 gives the first fill wrap 1 and sample 3, the second wrap 2 and
                // sample 4.
                flashkit::FillTexture first{renderer.DrawTexture(w[1]), MatrixAt(w + 3), uint8_t(w[15]),
                                            uint8_t(w[15] >> 16)};
                flashkit::FillTexture second{renderer.DrawTexture(w[2]), MatrixAt(w + 9), uint8_t(w[15] >> 8),
                                             uint8_t(w[15] >> 24)};
                playback->FillStyleGouraud(w[0], &first, &second);
                break;
            }
            case kFlashVertexData: {
                // The size is a 64-bit product, so a large count cannot wrap to a small one and
                // pass the bounds test. A format of vertex size 0 would ask for 0 bytes and pass
                // it too, hence the separate test below.
                const void* vertices = bulk(w[2], w[3], uint64_t(w[1]) * flashkit::VertexSize(w[0]));
                if (vertices == nullptr || flashkit::VertexSize(w[0]) == 0) {
                    corrupt(command);
                    return drew;
                }
                playback->SetVertexData(vertices, w[1], w[0], nullptr);
                break;
            }
            case kFlashIndexData: {
                const void* indices = bulk(w[2], w[3], uint64_t(w[1]) * flashkit::IndexSize(w[0]));
                if (indices == nullptr) {
                    corrupt(command);
                    return drew;
                }
                playback->SetIndexData(indices, w[1], w[0], nullptr);
                break;
            }
            case kFlashDrawLineStrip:
                playback->DrawLineStrip(int32_t(w[0]), int32_t(w[1]));
                drew = true;
                break;
            case kFlashDrawTriangles:
                playback->DrawIndexedTriList(int32_t(w[0]), int32_t(w[1]), int32_t(w[2]), int32_t(w[3]), int32_t(w[4]));
                drew = true;
                break;
            case kFlashDrawBitmaps: {
                // The record count times the record size must fit in the named block or stream;
                // otherwise the replay ends before the draw.
                const void* bitmaps = bulk(w[2], w[3], uint64_t(w[0]) * sizeof(flashkit::BitmapDesc));
                if (bitmaps == nullptr) {
                    corrupt(command);
                    return drew;
                }
                playback->DrawBitmaps(static_cast<const flashkit::BitmapDesc*>(bitmaps), w[0], 0, MatrixAt(w + 5),
                                      renderer.DrawTexture(w[4]), nullptr);
                drew = true;
                break;
            }
            case kFlashMaskStart:
                playback->BeginMask(w[0]);
                break;
            case kFlashMaskEnd:
                playback->EndMask();
                break;
            case kFlashMaskOff:
                playback->DisableMask();
                break;
            // The end marker and the unused command land here; their words, if they have some,
            // were stepped over above.
            default:
                break;
        }
    }
    return drew;
}

// ---- The handle table on the render thread

void FlashRecordingRenderer::ApplyBind(uint32_t handle, Texture* texture) {
    // The table is also read through accessors that take this lock, so an entry is changed only
    // while it is held.
    OsLock lock(m_tableLock);
    if (handle == 0 || handle > m_handles.Count())
        return;
    // Handle 0 means none, so handle n lives at index n - 1.
    HandleEntry& entry = m_handles[handle - 1];
    if (!entry.texture && m_playback)
        entry.texture = flashkit::Ref<flashkit::PlaybackTexture>::Adopt(m_playback->CreateTexture());
    // Recorded even when there is no kit texture, and set to null by a bind without an engine
    // texture, so a device reset does not wrap a texture this handle no longer names.
    entry.engine = texture;
    if (!entry.texture || texture == nullptr)
        return;
    entry.texture->InitFromDevice(KitDeviceTexture(*texture), texture->width, texture->height,
                                  reinterpret_cast<uintptr_t>(texture));
    // The engine empties this kit texture before it frees the device objects.
    texture->kitTexture = entry.texture.Get();
}

// An update for a handle that has no kit texture yet is dropped, so a bind has to be replayed
// before the updates that follow it.
void FlashRecordingRenderer::ApplyUpdate(uint32_t handle, const flashkit::TextureRect& rect, const uint8_t* rows,
                                         size_t pitch) {
    OsLock lock(m_tableLock);
    if (handle == 0 || handle > m_handles.Count() || !m_handles[handle - 1].texture)
        return;
    m_handles[handle - 1].texture->UpdateRegion(rect, rows, pitch);
}

// Works in two steps: the handle's entry is emptied and the handle returned to the free list under
// the lock, then the engine texture or resource is let go with the lock no longer held.
void FlashRecordingRenderer::ApplyRelease(uint32_t handle, Texture* texture, uint32_t resource) {
    {
        OsLock lock(m_tableLock);
        if (handle != 0 && handle <= m_handles.Count()) {
            HandleEntry& entry = m_handles[handle - 1];
            if (entry.texture) {
                // The back pointer is cleared only if it still names this handle's kit texture;
                // another handle may have bound the same engine texture since and put its own
                // there.
                if (entry.engine != nullptr && entry.engine->kitTexture == entry.texture.Get())
                    entry.engine->kitTexture = nullptr;
                // The device objects are let go explicitly before the reference is dropped, so
                // this does not depend on the reference being the last one.
                entry.texture->ReleaseDevice();
                entry.texture.Reset();
            }
            entry.engine = nullptr;
            // Handles are returned even if they never got a kit texture. As this happens in the
            // replay, commands placed earlier in the stream have already run with the old meaning
            // of the handle.
            m_freeHandles.PushBack(handle);
        }
    }
    // A resource's texture stays the resource's: its instance lock goes.
    // A texture the handle made goes to the graphics manager.
    if (RsRefIsValid(resource)) {
        TextureRef(resource).Unlock();
    } else if (texture != nullptr) {
        if (GraphicsManager* graphics = GraphicsManager::Get())
            graphics->ReleaseTexture(&texture);
        else
            Texture::Destroy(texture);
    }
}

// Gives null for handle 0, for one outside the table and for an entry without a kit texture. The
// lock covers the lookup only: the caller gets a plain pointer, which the entry's own reference
// backs until ApplyRelease resets it.
flashkit::Texture* FlashRecordingRenderer::DrawTexture(uint32_t handle) const {
    OsLock lock(m_tableLock);
    return handle != 0 && handle <= m_handles.Count() ? m_handles[handle - 1].texture.Get() : nullptr;
}

flashkit::PlaybackTexture* FlashRecordingRenderer::HandleTexture(uint32_t handle) const {
    OsLock lock(m_tableLock);
    return handle != 0 && handle <= m_handles.Count() ? m_handles[handle - 1].texture.Get() : nullptr;
}

// ReplayStreams reads this once per stream and checks draw handles against that count.
uint32_t FlashRecordingRenderer::HandleCount() const {
    OsLock lock(m_tableLock);
    return m_handles.Count();
}

uint32_t FlashRecordingRenderer::FreeHandleCount() const {
    OsLock lock(m_tableLock);
    return m_freeHandles.Count();
}

void FlashRecordingRenderer::OnDeviceLost() {
    if (m_playback)
        m_playback->OnDeviceLost();
}

// The kit is reset first; then each entry that has both a kit texture and an engine texture is
// wrapped again, with the same arguments as in ApplyBind, since the device objects behind it may
// be new ones.
void FlashRecordingRenderer::OnDeviceReset() {
    if (m_playback)
        m_playback->OnDeviceReset();
    OsLock lock(m_tableLock);
    for (HandleEntry& entry : m_handles) {
        Texture* texture = entry.engine;
        if (entry.texture && texture != nullptr)
            entry.texture->InitFromDevice(KitDeviceTexture(*texture), texture->width,
                                          texture->height, reinterpret_cast<uintptr_t>(texture));
    }
}

}  // namespace Yx
