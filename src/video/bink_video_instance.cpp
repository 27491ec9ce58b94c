/*
 * Plays a video by decoding it into pairs of plane textures and showing them through a material, a
 * render texture or a direct draw. Open picks memory, a streamed file or a file read whole as the
 * codec's source; CopyFrame or Upload makes the planes; Upload decodes a due frame, shows it and
 * moves the codec on. VideoCodecLock is held around codec work. m_finished ends playback, and
 * inUse marks a frame claimed but not yet decoded, which Close tries to complete. Planes get
 * resource rows from a pool so that materials can name them.
 */
#include "video/bink_video_instance.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/array.h"
#include "core/memory.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/gfx/gfx_device.h"
#include "platform/os/os_file.h"
#include "platform/os/os_thread.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_ref.h"
#include "video/bink_stream_cache.h"
#include "video/video_screen.h"

namespace Yx {

namespace {

// Twelve of BinkStreamCache's blocks; a smaller or missing I/O size is raised to this.
constexpr uint64_t kMinReadAhead = 0x60000;
// A file read whole (no I/O queue) may be at most this large.
constexpr uint64_t kMaxWholeFile = uint64_t(256) << 20;

VideoCodecEnvironment g_environment;
YX_OPTIONAL_SEAM("SetVideoCodecEnvironment", "video", g_environment.ioQueue != nullptr);

// The quad and the neutral chroma plane shared by every video; made on the
// device's thread at the first draw.
struct VideoQuadResources {
    GraphicsManager* owner = nullptr;
    VertexBufferRecord* vertices = nullptr;
    IndexBufferRecord* indices = nullptr;
    VertexDeclarationRecord* declaration = nullptr;
    Texture* neutralChroma = nullptr;
};
VideoQuadResources g_quad;

// The set belongs to one GraphicsManager: when another is in place, the old record is dropped and
// the parts are made again. DrawTo draws the quad only when this returns true.
bool MakeVideoQuad(GraphicsManager& graphics) {
    if (g_quad.owner == &graphics && g_quad.vertices != nullptr)
        return g_quad.indices != nullptr && g_quad.declaration != nullptr && g_quad.neutralChroma != nullptr;
    ReleaseVideoQuad();
    // {x, y, z, three zeros, u, v}: y up, v down.
    static constexpr float kCorners[32] = {0, 1, 0.5f, 0, 0, 0, 0, 0,  //
                                           1, 1, 0.5f, 0, 0, 0, 1, 0,  //
                                           0, 0, 0.5f, 0, 0, 0, 0, 1,  //
                                           1, 0, 0.5f, 0, 0, 0, 1, 1};
    // The strip makes triangles 0-1-2 and 1-2-3 from the corners top left, top right, bottom left
    // and bottom right.
    static constexpr uint16_t kStrip[4] = {0, 1, 2, 3};
    g_quad.owner = &graphics;
    g_quad.vertices = graphics.CreateVertexBuffer(kMEMTAG_Video, kVertexBufferManaged,
                                                  VertexDescription{kCorners, 4, 0, kVERTTYPE_Utility});
    g_quad.indices = graphics.CreateIndexBuffer(IndexDescription{kStrip, 4, false, kPrimitiveTriangleStrip});
    g_quad.declaration = graphics.GetVertexDeclaration(kVERTTYPE_Utility);
    g_quad.neutralChroma = graphics.CreateTexture(kTEXFMT_L8, 1, 1, 1, 0);
    if (g_quad.neutralChroma != nullptr) {
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        if (g_quad.neutralChroma->Lock(bits, pitch)) {
            // 128 is the value VideoYuvToRgb takes as zero colour, so a video without chroma
            // planes comes out gray.
            bits[0] = 128;
            g_quad.neutralChroma->Unlock();
        }
    }
    return g_quad.vertices != nullptr && g_quad.indices != nullptr && g_quad.declaration != nullptr &&
           g_quad.neutralChroma != nullptr;
}

}  // namespace

// One lock for all instances, made at first use. CreateFrameBuffers, DoFrameLocked, Upload and
// DrawTo do not take it themselves and expect their caller to hold it.
OsCriticalSection& VideoCodecLock() {
    static OsCriticalSection lock;
    return lock;
}

// Open reads this when it runs, so a change affects videos opened later. A streamed video keeps a
// reference to the queue, which has to outlive it.
void SetVideoCodecEnvironment(const VideoCodecEnvironment& environment) { g_environment = environment; }
const VideoCodecEnvironment& GetVideoCodecEnvironment() { return g_environment; }

// The buffers go back only to the manager that made them, and only while it is the current one;
// otherwise the record is just cleared. The declaration was fetched with GetVertexDeclaration and
// is not released here.
void ReleaseVideoQuad() {
    if (g_quad.owner != nullptr && GraphicsManager::Get() == g_quad.owner) {
        g_quad.owner->ReleaseVertexBuffer(g_quad.vertices);
        g_quad.owner->ReleaseIndexBuffer(g_quad.indices);
        g_quad.owner->ReleaseTexture(g_quad.neutralChroma);
    }
    g_quad = VideoQuadResources();
}

// ---- The texture pool

namespace {

static_assert(VideoPlaneBuffers::kNoRef == kRsNullRef);

struct TexturePoolState {
    OsCriticalSection lock;
    Array<uint32_t> refs = Array<uint32_t>(kMEMTAG_Video);  // not braces: a one-element list
    bool reserved = false;
};
TexturePoolState& PoolState() {
    static TexturePoolState state;
    return state;
}

}  // namespace

// Gives the texture a resource row. A pooled row is reused when it is still valid and holds no
// instance; otherwise a null ref goes in and BindRuntimeInstance supplies a row. A null result
// leaves the texture with its caller, to be released directly.
uint32_t VideoTexturePool::Bind(Texture& texture) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources == nullptr)
        return kRsNullRef;
    uint32_t ref = kRsNullRef;
    {
        TexturePoolState& pool = PoolState();
        OsLock lock(pool.lock);
        for (uint32_t i = 0; i < pool.refs.Count(); ++i) {
            const uint32_t row = RsRefRow(pool.refs[i]);
            // A pooled row can still hold an instance when something else kept a reference at
            // Release; it is passed over and stays in the pool.
            if (resources->IsValidRow(row) && resources->InstanceWord(row) == 0) {
                ref = pool.refs[i];
                pool.refs.RemoveAt(i);
                break;
            }
        }
    }
    resources->BindRuntimeInstance(ref, &Texture::StaticRsDescriptor(), &texture);
    if (!RsRefIsValid(ref))
        return kRsNullRef;
    texture.ownRef = ref;
    // This is the reference that Release gives back.
    resources->AcquireInstance(RsRefRow(ref), Texture::StaticRsDescriptor());
    return ref;
}

// Drops the reference taken by Bind, unloads the texture when nobody else holds one, then pools
// the row for the next Bind. Without a resource manager or a valid row there is nothing to do.
void VideoTexturePool::Release(uint32_t ref) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources == nullptr || !RsRefIsValid(ref) || !resources->IsValidRow(RsRefRow(ref)))
        return;
    const uint32_t row = RsRefRow(ref);
    Rs_Descriptor& type = Texture::StaticRsDescriptor();
    resources->ReleaseInstance(row, type);
    if (resources->RefCount(row) == 0 && resources->InstanceWord(row) != 0)
        resources->UnloadInstance(row, type, true, false, false);
    TexturePoolState& pool = PoolState();
    OsLock lock(pool.lock);
    if (!pool.reserved) {
        pool.refs.Reserve(kRoom);
        pool.reserved = true;
    }
    pool.refs.PushBack(ref);
}

uint32_t VideoTexturePool::PooledCount() {
    TexturePoolState& pool = PoolState();
    OsLock lock(pool.lock);
    return pool.refs.Count();
}

void VideoTexturePool::Clear() {
    TexturePoolState& pool = PoolState();
    OsLock lock(pool.lock);
    pool.refs.Clear();
}

// ---- Plane buffers

void* VideoPlaneBuffers::operator new(size_t size) {
    void* block = Memory::New(size, kMEMTAG_Video);
    // An operator new that is allowed to throw must not return null, as the constructor would then
    // run on it.
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}
void VideoPlaneBuffers::operator delete(void* block) { Memory::Free(block); }

VideoPlaneBuffers::~VideoPlaneBuffers() { ReleaseTextures(); }

// Makes two textures for a plane, at slots plane * 2 and plane * 2 + 1, one for each set. Chroma
// is left out for grayscale, and alpha unless the description asks for it. A failure part-way
// releases what was made; a texture that gets no row still counts as made.
bool VideoPlaneBuffers::CreateTextures(GraphicsManager& graphics) {
    ReleaseTextures();
    m_graphics = &graphics;
    const auto make = [&](Plane plane, uint32_t width, uint32_t height) {
        for (uint32_t set = 0; set < 2; ++set) {
            Texture*& texture = m_textures[plane * 2 + set];
            texture = graphics.CreateTexture(kTEXFMT_L8, width, height, 1, 0);
            if (texture == nullptr)
                return false;
            // Materials name the planes through their resource rows.
            m_refs[plane * 2 + set] = VideoTexturePool::Bind(*texture);
        }
        return true;
    };
    bool ok = make(kY, description.lumaWidth, description.lumaHeight);
    if (ok && !grayscale)
        ok = make(kCr, description.chromaWidth, description.chromaHeight) &&
             make(kCb, description.chromaWidth, description.chromaHeight);
    if (ok && description.alpha)
        ok = make(kA, description.lumaWidth, description.lumaHeight);
    if (!ok)
        ReleaseTextures();
    return ok;
}

// Works on a half-made set too, since CreateTextures calls it on failure. The slots are nulled, so
// a second call does nothing.
void VideoPlaneBuffers::ReleaseTextures() {
    for (uint32_t i = 0; i < 8; ++i) {
        Texture*& texture = m_textures[i];
        // A texture on a row goes with the row's instance.
        if (m_refs[i] != kNoRef)
            VideoTexturePool::Release(m_refs[i]);
        else if (texture != nullptr && m_graphics != nullptr && GraphicsManager::Get() == m_graphics)
            m_graphics->ReleaseTexture(texture);
        m_refs[i] = kNoRef;
        texture = nullptr;
    }
}

uint32_t VideoPlaneBuffers::TextureCount() const {
    uint32_t count = 0;
    for (const Texture* texture : m_textures)
        count += texture != nullptr ? 1 : 0;
    return count;
}

bool VideoPlaneBuffers::Lock() {
    bool ok = true;
    for (uint32_t set = 0; set < 2; ++set) {
        VideoPlaneSet& planes = description.sets[set];
        // The order has to match the Plane values that index m_textures.
        VideoPlane* targets[4] = {&planes.y, &planes.cr, &planes.cb, &planes.a};
        // The codec reads the current set and writes the other.
        const uint32_t bits = set == description.current ? 0x8u : 0u;
        for (uint32_t plane = 0; plane < 4; ++plane) {
            // A plane without a texture hands the codec an empty entry instead of a pointer from
            // the previous lock.
            Texture* texture = m_textures[plane * 2 + set];
            *targets[plane] = VideoPlane();
            if (texture == nullptr)
                continue;
            void* data = nullptr;
            uint32_t pitch = 0;
            if (texture->Lock(0, &data, &pitch, bits) && data != nullptr) {
                targets[plane]->data = static_cast<uint8_t*>(data);
                targets[plane]->pitch = pitch;
            } else {
                ok = false;
            }
        }
    }
    // All or nothing: after a false return the caller has no lock to undo.
    if (!ok)
        Unlock();
    return ok;
}

void VideoPlaneBuffers::Unlock() {
    for (Texture* texture : m_textures)
        if (texture != nullptr)
            texture->Unlock(0);
}

// ---- Placement and the colour reference

VideoPlacement PlaceVideo(float targetWidth, float targetHeight, float videoWidth, float videoHeight, bool stretch) {
    VideoPlacement placement;
    if (!(videoWidth > 0.0f) || !(videoHeight > 0.0f))
        return placement;
    placement.sx = targetWidth / videoWidth;
    placement.sy = targetHeight / videoHeight;
    if (!stretch) {
        // The smaller scale fits the whole picture, and the rest is split into two bars: 640x480
        // on 1280x720 gives scales 2 and 1.5, so s is 1.5, x0 is 160 and y0 is 0.
        const float s = std::min(placement.sx, placement.sy);
        placement.x0 = (targetWidth - videoWidth * s) / 2.0f;
        placement.y0 = (targetHeight - videoHeight * s) / 2.0f;
        placement.sx = placement.sy = s;
    }
    return placement;
}

// Expands video range to full range: with neutral chroma (128), y 16 gives 0 and y 235 gives 255.
// With degamma, y 126 gives 64 instead of 128.
void VideoYuvToRgb(uint8_t y, uint8_t cr, uint8_t cb, bool degamma, uint8_t rgb[3]) {
    const float l = 1.164383f * (float(y) / 255.0f - 16.0f / 255.0f);
    const float r = float(cr) / 255.0f - 128.0f / 255.0f;
    const float b = float(cb) / 255.0f - 128.0f / 255.0f;
    const float colour[3] = {l + 1.596027f * r, l - 0.812968f * r - 0.391762f * b, l + 2.017232f * b};
    for (int i = 0; i < 3; ++i) {
        // Clamped before squaring, or a negative value would come back positive.
        float c = std::clamp(colour[i], 0.0f, 1.0f);
        if (degamma)
            c *= c;
        rgb[i] = uint8_t(c * 255.0f + 0.5f);
    }
}

// ---- The instance

void BinkVideoInstance::VideoMemoryFree::operator()(uint8_t* block) const { Memory::Free(block); }

BinkVideoInstance::VideoMemory BinkVideoInstance::AllocVideoMemory(size_t size) {
    return VideoMemory(static_cast<uint8_t*>(Memory::Alloc(size, 32, kMEMTAG_Video)));
}

// A file that is empty, over the limit or not read in full gives null and size 0, as does a failed
// allocation.
BinkVideoInstance::VideoMemory BinkVideoInstance::ReadWholeFile(const char* path, size_t& size) {
    size = 0;
    const OsFileHandle file = path != nullptr ? OsFileOpen(path, kOsFileRead, OsFileCreation::kOpenExisting, nullptr)
                                              : kOsNoFile;
    if (file == kOsNoFile)
        return nullptr;
    VideoMemory bytes;
    const int64_t length = OsFileSize(file);
    if (length > 0 && uint64_t(length) <= kMaxWholeFile) {
        bytes = AllocVideoMemory(size_t(length));
        if (bytes != nullptr && OsFileRead(file, bytes.get(), size_t(length), 0, nullptr) == length)
            size = size_t(length);
        else
            bytes.reset();
    }
    OsFileClose(file);
    return bytes;
}

BinkVideoInstance::BinkVideoInstance(const char* path, int32_t ioSize, float volume, int32_t soundTrack)
    : VideoInstance(path, ioSize, volume, soundTrack) {
    m_open = false;
}

BinkVideoInstance::~BinkVideoInstance() { Close(); }

bool BinkVideoInstance::OpenFile(int32_t ioSize, const char* path, bool degamma) {
    m_path = path != nullptr ? path : "";
    // The instance's own copy: the caller's text may go before the video.
    return Open(nullptr, 0, path != nullptr ? m_path.CStr() : nullptr, ioSize, degamma);
}

// The bytes are copied, so the caller may free its own at once. The codec reads from the copy,
// which has to live until the codec is gone.
bool BinkVideoInstance::OpenFromMemory(const uint8_t* bytes, size_t size, bool degamma) {
    if (bytes == nullptr || size == 0)
        return false;
    m_memory = AllocVideoMemory(size);
    if (m_memory == nullptr)
        return false;
    std::memcpy(m_memory.get(), bytes, size);
    if (Open(m_memory.get(), size, nullptr, -1, degamma))
        return true;
    m_memory.reset();
    return false;
}

// Memory wins over the I/O queue, and the queue over reading the file whole. When the codec does
// not open, the reader or the bytes are dropped again, here or, for memory, in OpenFromMemory. The
// codec starts paused, and Play lets it run.
bool BinkVideoInstance::Open(const uint8_t* bytes, size_t size, const char* path, int32_t ioSize, bool degamma) {
    OsLock lock(VideoCodecLock());
    m_currentBuffer = 0;
    m_looping.store(false);
    m_ready = false;
    inUse.store(false);
    m_finished.store(false);
    m_degamma = degamma;
    VideoCodecOptions options;
    m_trackIndex = m_soundTrack >= 0 ? uint32_t(m_soundTrack) : 0;
    // A volume of 0 or a negative track number asks for no track and gets no sink. m_trackIndex is
    // a member, so the pointer in the options stays good after this call.
    if (m_volume > 0.0f && m_soundTrack >= 0) {
        options.tracks = &m_trackIndex;
        options.trackCount = 1;
    }
    // Full volume is 32768, so 0.5 becomes 16384.
    options.volume = int32_t(std::clamp(m_volume, 0.0f, 1.0f) * 32768.0f);
    options.paused = true;
    if (options.trackCount != 0 && g_environment.makeSink != nullptr)
        m_sink.reset(g_environment.makeSink());
    options.sink = m_sink.get();
    options.clock = g_environment.clock;
    const char* what = path != nullptr ? path : "video resource";
    if (bytes != nullptr) {
        m_codec = OpenVideoCodec(bytes, size, options, what);
    } else if (g_environment.ioQueue != nullptr) {
        m_reader = std::make_unique<BinkStreamCache>(*g_environment.ioQueue);
        const uint64_t readAhead = std::max<uint64_t>(ioSize > 0 ? uint64_t(ioSize) : 0, kMinReadAhead);
        if (m_reader->Open(path, readAhead))
            m_codec = OpenVideoCodec(*m_reader, options, what);
        if (m_codec == nullptr) {
            m_reader->Close();
            m_reader.reset();
        } else {
            // Frame sizes and rate are known only from the opened codec; until here the window
            // rests on the read-ahead alone.
            m_reader->AdaptWindow(m_codec->LargestFrameSize(), m_codec->RateNumerator(), m_codec->RateDivisor(),
                                  m_codec->FrameCount());
        }
    } else {
        // No I/O queue (tools and tests): the file is read whole.
        size_t length = 0;
        m_memory = ReadWholeFile(path, length);
        if (m_memory != nullptr)
            m_codec = OpenVideoCodec(m_memory.get(), length, options, what);
        if (m_codec == nullptr)
            m_memory.reset();
        else
            ioSize = -1;
    }
    if (m_codec == nullptr) {
        m_sink.reset();
        Trace::Printf(TT_Default, TL_Warning, "Video '%s' cannot be opened", what);
        return false;
    }
    m_open = true;
    return true;
}

// Takes things down in the order of their use: the codec first, then the planes it writes, the
// bytes or reader it reads from, and the sink. A second call finds nothing left to do.
void BinkVideoInstance::Close() {
    OsLock lock(VideoCodecLock());
    if (m_codec != nullptr && inUse.load()) {
        // The codec's pending frame is completed before the handle goes; a
        // codec that never gets there is given up on after a while.
        if (m_codec->Paused())
            m_codec->Pause(false);
        uint32_t waited = 0;
        while (m_codec->Wait() != 0 && waited < kCloseWaitMs) {
            OsSleep(1);
            ++waited;
        }
        if (waited >= kCloseWaitMs)
            Trace::Printf(TT_Default, TL_Warning, "Video '%s': its last frame was not due within %u ms; closed anyway",
                          m_path.CStr(), kCloseWaitMs);
        else if (m_buffers != nullptr && m_buffers->Lock()) {
            m_codec->DoFrame();
            m_buffers->Unlock();
        }
        inUse.store(false);
    }
    if (m_codec != nullptr) {
        m_codec.reset();
        m_open = false;
        // The material may outlive the planes, so its slots are pointed at default textures before
        // the plane rows are released.
        if (m_material != nullptr) {
            if (const GraphicsManager* graphics = GraphicsManager::Get()) {
                m_material->textures[Material::kSlotDiffuse] = graphics->DefaultTextureRef(kDefaultTextureBlack);
                m_material->textures[Material::kSlotGloss] = graphics->DefaultTextureRef(kDefaultTextureGray);
                m_material->textures[Material::kSlotIncandescence] = graphics->DefaultTextureRef(kDefaultTextureGray);
            }
        }
        m_buffers.reset();
    }
    m_memory.reset();
    if (m_reader != nullptr) {
        m_reader->Close();
        m_reader.reset();
    }
    m_sink.reset();
}

// The flag keeps Upload from ending at the last frame; the reader is told as well so that its
// read-ahead wraps to the start. A repeated value changes nothing.
void BinkVideoInstance::SetLooping(bool looping) {
    if (m_looping.exchange(looping) == looping)
        return;
    if (m_reader != nullptr) {
        m_reader->SetLooping(looping);
        m_reader->Refill();
    }
}

void BinkVideoInstance::Play() {
    OsLock lock(VideoCodecLock());
    if (m_codec != nullptr)
        m_codec->Pause(false);
}

void BinkVideoInstance::Pause() {
    OsLock lock(VideoCodecLock());
    if (m_codec != nullptr)
        m_codec->Pause(true);
}

void BinkVideoInstance::Rewind() {
    OsLock lock(VideoCodecLock());
    if (m_codec != nullptr)
        m_codec->GoTo(1);
}

bool BinkVideoInstance::IsPaused() const {
    OsLock lock(VideoCodecLock());
    return m_codec == nullptr || m_codec->Paused();
}

uint32_t BinkVideoInstance::CurrentFrame() const {
    OsLock lock(VideoCodecLock());
    return m_codec != nullptr ? m_codec->CurrentFrame() : 0;
}

// Resuming starts over from the first frame. A repeated value does not rewind.
void BinkVideoInstance::SetSuspended(bool suspended) {
    if (m_suspended.exchange(suspended) == suspended)
        return;
    if (!suspended)
        Rewind();
}

void BinkVideoInstance::AttachMaterialTarget(void* material) {
    // The first material stays; later ones are ignored.
    if (m_material != nullptr || material == nullptr)
        return;
    m_material = static_cast<Material*>(material);
    if (const GraphicsManager* graphics = GraphicsManager::Get()) {
        const TextureRef black = graphics->DefaultTextureRef(kDefaultTextureBlack);
        m_material->textures[Material::kSlotDiffuse] = black;
        m_material->textures[Material::kSlotGloss] = black;
        m_material->textures[Material::kSlotIncandescence] = black;
    }
}

// Upload reads the pointer under the same lock, and clears it when the texture's device object
// cannot be made.
void BinkVideoInstance::SetRenderTarget(void* texture) {
    OsLock lock(VideoCodecLock());
    m_renderTarget = texture;
}

// Makes the planes and registers them with the codec. Without a codec or graphics manager it
// returns false and can be tried again; a failure to make or lock the planes sets m_finished as
// well, which stops later passes from trying.
bool BinkVideoInstance::CreateFrameBuffers() {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (m_codec == nullptr || graphics == nullptr)
        return false;
    // Held locally until its textures exist, so a non-null m_buffers has planes to lock.
    auto buffers = std::make_unique<VideoPlaneBuffers>();
    buffers->grayscale = m_codec->Grayscale();
    buffers->degamma = m_degamma;
    m_codec->GetFrameBuffersInfo(buffers->description);
    if (!buffers->CreateTextures(*graphics)) {
        // Out of texture memory: the video cannot be shown.
        Trace::Printf(TT_Default, TL_Warning, "Video '%s': its %ux%u planes cannot be made; it ends",
                      m_path.CStr(), buffers->description.lumaWidth, buffers->description.lumaHeight);
        m_finished.store(true);
        return false;
    }
    m_buffers = std::move(buffers);
    // The codec needs every plane's pointer at registration: it gets the
    // locked addresses, and the same again at every decode.
    if (m_buffers->Lock()) {
        // The codec works through this description in later DoFrame calls, which pass no planes,
        // so it has to stay at this address while the codec lives.
        m_codec->RegisterFrameBuffers(&m_buffers->description);
        m_buffers->Unlock();
    } else {
        m_buffers.reset();
        m_finished.store(true);
        return false;
    }
    return true;
}

// Makes the planes on the first call and claims the next frame by setting inUse, which Upload
// clears once the frame is shown. A suspended video still gets its planes, since the suspend test
// counts only when m_ready is set.
void BinkVideoInstance::CopyFrame() {
    OsLock lock(VideoCodecLock());
    if (m_finished.load() || (m_ready && m_suspended.load()))
        return;
    if (m_buffers == nullptr && !m_ready)
        m_ready = CreateFrameBuffers();
    if (m_ready && !inUse.load())
        inUse.store(true);
}

void BinkVideoInstance::UploadFrame(void* renderContext) {
    OsLock lock(VideoCodecLock());
    Upload(static_cast<RenderContext*>(renderContext));
}

void BinkVideoInstance::AfterFrame() {
    OsLock lock(VideoCodecLock());
    if (!m_finished.load() && m_ready && !m_suspended.load() && !inUse.load())
        inUse.store(true);
}

void BinkVideoInstance::AdvanceFrame() {
    if (m_finished.load() || (m_ready && m_suspended.load()))
        return;
    if (m_ready && !inUse.load())
        inUse.store(true);
}

// The planes are locked just for the decode, so that the draws after it find them unlocked. A
// failed lock or decode ends the video.
void BinkVideoInstance::DoFrameLocked() {
    if (!m_buffers->Lock()) {
        m_finished.store(true);
        return;
    }
    const bool decoded = m_codec->DoFrame();
    m_buffers->Unlock();
    if (!decoded)
        m_finished.store(true);
}

// One pass: check that the frame is due, decode it, skip what is late, show the result, then ask
// for the next. When the frame is not due, inUse stays set and leaves it to a later pass or to
// Close.
void BinkVideoInstance::Upload(RenderContext* context) {
    if (m_codec == nullptr || m_finished.load() || (m_ready && m_suspended.load()))
        return;
    if (m_buffers == nullptr && !CreateFrameBuffers())
        return;
    m_ready = true;
    inUse.store(true);
    if (m_codec->Wait() != 0)
        return;
    DoFrameLocked();
    // Late: the frames already due are decoded and dropped, a few a pass. A
    // decode slower than the clip's rate would otherwise never catch up and
    // hold the render thread here; a plain clip stops at its last frame
    // instead of wrapping to its first.
    for (uint32_t skipped = 0; skipped < kMaxSkippedFrames && !m_finished.load() && m_codec->ShouldSkip() != 0;
         ++skipped) {
        // In a 300-frame clip that does not loop, frame 300 is kept as the picture, and the same
        // test below then ends the video.
        if (m_codec->CurrentFrame() == m_codec->FrameCount() && !m_looping.load())
            break;
        m_codec->NextFrame();
        if (m_codec->ReadError()) {
            m_finished.store(true);
            break;
        }
        DoFrameLocked();
    }
    // Read after the last decode, so that the material and DrawTo use the set written most
    // recently.
    m_currentBuffer = m_buffers->description.current;
    if (m_material != nullptr)
        ShowInMaterial();
    // A screen's texture is a record until now: its device object is made
    // here, on the thread that owns the device, at the video's size.
    if (m_renderTarget != nullptr && context != nullptr &&
        !MakeVideoTargetObject(*static_cast<Texture*>(m_renderTarget), m_codec->Width(), m_codec->Height())) {
        Trace::Printf(TT_Default, TL_Warning, "Video '%s': its %ux%u render texture cannot be made; not drawn into",
                      m_path.CStr(), m_codec->Width(), m_codec->Height());
        m_renderTarget = nullptr;
    }
    if (m_renderTarget != nullptr && context != nullptr) {
        // The frame being drawn keeps its targets: they are put back after.
        Texture* colours[4] = {context->ColourTarget(0), context->ColourTarget(1), context->ColourTarget(2),
                               context->ColourTarget(3)};
        Texture* depth = context->DepthTarget();
        context->SetRenderTarget(static_cast<Texture*>(m_renderTarget), nullptr, false);
        DrawTo(*context, true);
        // A null first target is taken to mean that the back buffer was bound.
        if (colours[0] != nullptr)
            context->SetRenderTargets(colours, depth, true);
        else
            context->SetBackBufferTarget();
    }
    if (m_codec->CurrentFrame() == m_codec->FrameCount() && !m_looping.load())
        m_finished.store(true);
    // Cleared before NextFrame: the shown frame is done, and CopyFrame, AdvanceFrame or AfterFrame
    // claims the next.
    inUse.store(false);
    if (!m_finished.load()) {
        m_codec->NextFrame();
        if (m_codec->ReadError())
            m_finished.store(true);
    }
}

// Luma goes in the diffuse slot, Cr in gloss and Cb in incandescence. Run for each shown frame
// because the current set can change between frames; a plane without a row shows as gray.
void BinkVideoInstance::ShowInMaterial() {
    const GraphicsManager* graphics = GraphicsManager::Get();
    const uint32_t set = m_currentBuffer;
    const TextureRef gray = graphics != nullptr ? graphics->DefaultTextureRef(kDefaultTextureGray) : TextureRef();
    const auto plane = [&](VideoPlaneBuffers::Plane which) {
        const uint32_t ref = m_buffers->PlaneRef(which, set);
        return ref != kRsNullRef ? TextureRef(ref) : gray;
    };
    m_material->textures[Material::kSlotDiffuse] = plane(VideoPlaneBuffers::kY);
    m_material->textures[Material::kSlotGloss] = m_buffers->grayscale ? gray : plane(VideoPlaneBuffers::kCr);
    m_material->textures[Material::kSlotIncandescence] = m_buffers->grayscale ? gray : plane(VideoPlaneBuffers::kCb);
}

void BinkVideoInstance::Draw(void* renderContext, bool stretch) {
    if (renderContext == nullptr)
        return;
    OsLock lock(VideoCodecLock());
    DrawTo(*static_cast<RenderContext*>(renderContext), stretch);
}

// Draws the current set as a quad placed by PlaceVideo. The caller picks the target beforehand; a
// null or back-buffer target takes its size from the manager or, failing that, from the context.
void BinkVideoInstance::DrawTo(RenderContext& context, bool stretch) {
    gfx::Device* device = context.Device();
    GraphicsManager* graphics = GraphicsManager::Get();
    Texture* target = context.ColourTarget(0);
    // The device always has a colour target: a texture, or the back buffer
    // (which a manager without its record does not name).
    if (device != nullptr)
        device->Clear(gfx::kClearTarget, 0xFF000000u, 1.0f, 0);
    // Checked after the clear, so that a video without planes yet shows black, as do the bars
    // beside a fitted one.
    if (!m_ready || m_buffers == nullptr || m_codec == nullptr || graphics == nullptr || !MakeVideoQuad(*graphics))
        return;
    float width = float(context.backWidth);
    float height = float(context.backHeight);
    if (target != nullptr && target != graphics->BackBufferTarget()) {
        width = float(target->width);
        height = float(target->height);
    } else if (graphics->BackBufferWidth() != 0) {
        width = float(graphics->BackBufferWidth());
        height = float(graphics->BackBufferHeight());
    }
    if (!(width > 0.0f) || !(height > 0.0f))
        return;
    const float w = float(m_codec->Width());
    const float h = float(m_codec->Height());
    const VideoPlacement at = PlaceVideo(width, height, w, h, stretch);
    const uint32_t set = m_currentBuffer;
    Texture* chroma = g_quad.neutralChroma;
    Texture* cr = m_buffers->PlaneTexture(VideoPlaneBuffers::kCr, set);
    Texture* cb = m_buffers->PlaneTexture(VideoPlaneBuffers::kCb, set);
    Texture* alpha = m_buffers->PlaneTexture(VideoPlaneBuffers::kA, set);
    context.SelectShader(ShaderId::Intern(m_buffers->degamma ? "BinkDegamma" : "Bink"));
    context.SetShaderTexture(ShaderVars::g_samSourceA, m_buffers->PlaneTexture(VideoPlaneBuffers::kY, set));
    context.SetShaderTexture(ShaderVars::g_samSourceB, cr != nullptr ? cr : chroma);
    context.SetShaderTexture(ShaderVars::g_samSourceC, cb != nullptr ? cb : chroma);
    if (alpha != nullptr)
        context.SetShaderTexture(ShaderVars::g_samSourceD, alpha);
    // Clip-space {left, bottom, width, height}, shifted by half a pixel up
    // and left: the device keeps the source API's rule that pixel centres
    // sit on whole coordinates, so texel centres meet pixel centres.
    const float rect[4] = {2.0f * at.x0 / width - 1.0f - 1.0f / width, 2.0f * at.y0 / height - 1.0f + 1.0f / height,
                           2.0f * w * at.sx / width, 2.0f * h * at.sy / height};
    // For 640x480 fitted to 1280x720 this is about {-0.7508, -0.9986, 1.5, 2}: three quarters of
    // the width and all of the height.
    context.SetShaderVector4(ShaderVars::g_vDestPixelRect, rect);
    context.SetGeometry(*g_quad.vertices, *g_quad.declaration, g_quad.indices);
    context.BindShader();
    context.DrawIndexed(kPrimitiveTriangleStrip, 4, 0, 4);
    context.SetProgramBound(false);
    // Emptied so that no later draw samples planes which the next decode rewrites or Close frees.
    context.SetShaderTexture(ShaderVars::g_samSourceA, nullptr);
    context.SetShaderTexture(ShaderVars::g_samSourceB, nullptr);
    context.SetShaderTexture(ShaderVars::g_samSourceC, nullptr);
    context.SetShaderTexture(ShaderVars::g_samSourceD, nullptr);
}

// The caller owns the result and deletes it. A folder or a missing path gives null, as does a file
// the codec does not open.
VideoInstance* OpenBinkVideoFile(const char* path, int32_t ioSize, bool degamma, float volume, int32_t soundTrack) {
    bool isFolder = false;
    if (path == nullptr || !OsPathExists(path, &isFolder) || isFolder) {
        Trace::Printf(TT_Default, TL_Warning, "Video '%s' not found", path != nullptr ? path : "");
        return nullptr;
    }
    auto* instance = new BinkVideoInstance(path, ioSize, volume, soundTrack);
    if (instance->OpenFile(ioSize, path, degamma))
        return instance;
    delete instance;
    return nullptr;
}

// Null or empty bytes fail in OpenFromMemory and come back as null; otherwise the caller owns the
// instance.
VideoInstance* OpenBinkVideoMemory(const uint8_t* bytes, size_t size, bool degamma, float volume,
                                   int32_t soundTrack) {
    auto* instance = new BinkVideoInstance("", -1, volume, soundTrack);
    if (instance->OpenFromMemory(bytes, size, degamma))
        return instance;
    delete instance;
    return nullptr;
}

}  // namespace Yx
