// The codec-backed video instance: a clip (a file streamed through a
// BinkStreamCache, or a block of memory) decoded straight into locked plane
// textures, two buffer sets deep, and turned into colour by the "Bink" pixel
// programs when drawn.
//
// Ownership: the video player owns the instances (through VideoInstance);
// an instance owns its codec, its cache or memory copy and its plane
// buffers. The material and render target are the caller's.
// Threading: every codec call and every use of an instance's decoding state
// runs under VideoCodecLock, taken after the player's lock, never before
// it. The finished and looping flags are read without it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/os/os_sync.h"
#include "platform/video/video_codec.h"
#include "platform/video/video_player.h"

namespace Yx {

class BinkStreamCache;
class GraphicsManager;
class Material;
class RenderContext;
class Texture;
class VideoIoQueue;

// The one lock around every codec call and frame-buffer use.
OsCriticalSection& VideoCodecLock();

// Where sound tracks go and what paces the codec; set at start-up (null:
// silent, the monotonic clock).
struct VideoCodecEnvironment {
    VideoSoundSink* (*makeSink)() = nullptr;  // one per instance; deleted with it
    const VideoClock* clock = nullptr;
    VideoIoQueue* ioQueue = nullptr;  // null: files are read whole into memory
};
void SetVideoCodecEnvironment(const VideoCodecEnvironment& environment);
const VideoCodecEnvironment& GetVideoCodecEnvironment();

// Rows of the texture resource table that released plane textures held,
// for later plane textures: videos that open and close again and again do
// not grow the table. Any thread.
class VideoTexturePool {
public:
    static constexpr uint32_t kRoom = 192;  // references kept without allocating
    // Binds texture to a pooled row whose instance is gone, else to a new
    // row, and acquires it (a lock and a reference). The null reference,
    // and texture left unbound, without a resource system or a free row.
    static uint32_t Bind(Texture& texture);
    // Gives back what Bind acquired; at no reference the row's instance
    // (the texture) is unloaded, and the row joins the pool.
    static void Release(uint32_t ref);
    static uint32_t PooledCount();
    // Forgets every pooled row (the resource system is going).
    static void Clear();
};

// The planes of a video: the codec's description and eight single-channel
// textures, Y, Cr, Cb and A of both buffer sets (missing planes stay null).
class VideoPlaneBuffers {
public:
    enum Plane : uint32_t { kY = 0, kCr = 1, kCb = 2, kA = 3 };

    // Counted under the "Video" tag.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    ~VideoPlaneBuffers();
    // Makes the textures the description asks for; false (all released)
    // when one cannot be made.
    bool CreateTextures(GraphicsManager& graphics);
    void ReleaseTextures();
    // Locks every plane and points the description at them: the current set
    // read-only, the other writable. False when a lock failed (all unlocked).
    bool Lock();
    void Unlock();
    Texture* PlaneTexture(Plane plane, uint32_t set) const { return m_textures[plane * 2 + (set & 1)]; }
    // The plane's texture resource reference (the null reference when it
    // has no row).
    uint32_t PlaneRef(Plane plane, uint32_t set) const { return m_refs[plane * 2 + (set & 1)]; }
    uint32_t TextureCount() const;
    static constexpr uint32_t kNoRef = 0xFFFFFFF0u;  // the null texture reference

    VideoFrameBuffers description;
    bool grayscale = false;
    bool degamma = true;

private:
    Texture* m_textures[8] = {};
    uint32_t m_refs[8] = {kNoRef, kNoRef, kNoRef, kNoRef, kNoRef, kNoRef, kNoRef, kNoRef};
    GraphicsManager* m_graphics = nullptr;
};

// The process's quad of four corners the video programs place by their
// rectangle constant; made on first use, freed with the player's render
// targets.
void ReleaseVideoQuad();

class BinkVideoInstance final : public VideoInstance {
public:
    BinkVideoInstance(const char* path, int32_t ioSize, float volume, int32_t soundTrack);
    ~BinkVideoInstance() override;

    bool OpenFile(int32_t ioSize, const char* path, bool degamma);
    // Copies the bytes; the clip's own checks apply as to a file.
    bool OpenFromMemory(const uint8_t* bytes, size_t size, bool degamma);

    void SetLooping(bool looping) override;
    bool IsLooping() const override { return m_looping.load(); }
    void Play() override;
    using VideoInstance::Pause;
    void Pause() override;
    void Rewind() override;
    bool IsPaused() const override;
    bool IsFinished() const override { return m_finished.load(); }
    bool IsParked() const override { return m_looping.load() && m_suspended.load(); }
    void SetSuspended(bool suspended) override;
    void AttachMaterialTarget(void* material) override;
    void SetRenderTarget(void* texture) override;
    void SetVolume(float volume) override { m_volume = volume; }
    void Draw(void* renderContext, bool stretch) override;

    void CopyFrame() override;
    void UploadFrame(void* renderContext) override;
    void AfterFrame() override;
    uint32_t CurrentFrame() const override;

    // With VideoCodecLock held.
    bool CreateFrameBuffers();
    void Upload(RenderContext* context);
    // After a blocking loop presented a frame: holds the video again.
    void AdvanceFrame();
    void DrawTo(RenderContext& context, bool stretch);

    bool FrameBuffersReady() const { return m_ready; }
    bool Busy() const { return inUse.load(); }
    const VideoPlaneBuffers* Buffers() const { return m_buffers.get(); }
    uint32_t CurrentBuffer() const { return m_currentBuffer; }
    VideoCodec* Codec() const { return m_codec.get(); }
    Material* MaterialTarget() const { return m_material; }
    Texture* RenderTarget() const { return static_cast<Texture*>(m_renderTarget); }
    bool Degamma() const { return m_degamma; }
    // How long Close waits for a busy frame's decode before giving up.
    static constexpr uint32_t kCloseWaitMs = 1000;
    // The most late frames one upload decodes and drops.
    static constexpr uint32_t kMaxSkippedFrames = 4;

private:
    bool Open(const uint8_t* bytes, size_t size, const char* path, int32_t ioSize, bool degamma);
    void Close();
    void DoFrameLocked();
    // The material target shows the newest frame's planes.
    void ShowInMaterial();

    std::unique_ptr<VideoCodec> m_codec;
    std::unique_ptr<VideoPlaneBuffers> m_buffers;
    std::unique_ptr<BinkStreamCache> m_reader;
    // A clip's bytes held in memory, under the "Video" tag.
    struct VideoMemoryFree {
        void operator()(uint8_t* block) const;
    };
    using VideoMemory = std::unique_ptr<uint8_t[], VideoMemoryFree>;
    static VideoMemory AllocVideoMemory(size_t size);
    static VideoMemory ReadWholeFile(const char* path, size_t& size);

    VideoMemory m_memory;
    std::unique_ptr<VideoSoundSink> m_sink;
    Material* m_material = nullptr;
    uint32_t m_currentBuffer = 0;
    uint32_t m_trackIndex = 0;
    std::atomic<bool> m_looping{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_suspended{false};
    bool m_ready = false;
    bool m_degamma = true;
};

// Opens through the player's services (what the video library installs).
VideoInstance* OpenBinkVideoFile(const char* path, int32_t ioSize, bool degamma, float volume, int32_t soundTrack);
VideoInstance* OpenBinkVideoMemory(const uint8_t* bytes, size_t size, bool degamma, float volume,
                                   int32_t soundTrack);

// The letterbox of a w x h video on a W x H target: the rectangle {x0, y0,
// sx, sy} the quad is drawn with (scale sx, sy from its pixel size).
struct VideoPlacement {
    float x0 = 0, y0 = 0, sx = 1, sy = 1;
};
VideoPlacement PlaceVideo(float targetWidth, float targetHeight, float videoWidth, float videoHeight, bool stretch);

// BT.601 limited range to 8-bit colour, as the pixel programs convert it
// (the reference the tests compare the programs with).
void VideoYuvToRgb(uint8_t y, uint8_t cr, uint8_t cb, bool degamma, uint8_t rgb[3]);

}  // namespace Yx
