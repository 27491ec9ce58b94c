/*
 * Makes and releases the screen-sized textures and steps the overlay and letterbox values copied
 * out for the post chain. Sizes come from the back buffer and the supersampling factor. Creation
 * fills one slot array in which some slots own a texture and others repeat an owner's pointer, so
 * release clears the repeats before it frees the owners. Recreate runs both releases and both
 * creations inside one outer device lock. The fade, overlay and letterbox values sit in atomics,
 * so they can be stepped on one thread while another reads them.
 */
#include "render/scene/render_target_set.h"

#include <algorithm>

#include "core/trace.h"
#include "platform/gfx/gfx_types.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_enums.h"
#include "render/scene/frame_services.h"
#include "render/scene/scene_graph.h"

namespace Yx {

namespace {

RenderTargetSet* g_targetSet = nullptr;

constexpr float kOverlayFadeRate = 0.6f;
// Serves both ends of the overlay's life: a request weaker than this shows nothing, and a fading
// overlay that falls below it is dropped.
constexpr float kOverlayMinStrength = 1e-5f;
// The overlay's opaque time is strength x this / kOverlayFadeRate.
constexpr float kOverlayHoldScale = 1.6666666f;
constexpr float kLetterboxSnapFade = 0.99f;
// The overlay's texture is asked for at the renderer's most urgent
// non-blocking level; it draws once resident.
constexpr int kOverlayLoadLevel = 2;

// Slots whose records the set made (the others name one of these: a view or
// a surface of a texture is the texture's own record here).
constexpr uint32_t kBarFillSide = 4;
// ReleaseTargets frees exactly these, so a slot newly made in CreateTargets has to be added here
// or its texture is kept when the set is released.
constexpr uint32_t kOwnedSceneSlots[] = {
    RenderTargetSet::kSceneColour,  RenderTargetSet::kSceneDepth, RenderTargetSet::kDepthAsColour,
    RenderTargetSet::kNormal,       RenderTargetSet::kShadowOverlay, RenderTargetSet::kCopy,
    RenderTargetSet::kHalfDepth,    RenderTargetSet::kHalfColour, RenderTargetSet::kHalfColourSecond,
    RenderTargetSet::kBarFill};
// These are only set to null, never released. Moving an alias into the list above would release
// one texture twice.
constexpr uint32_t kSharedSceneSlots[] = {RenderTargetSet::kSceneColourSurface, RenderTargetSet::kNormalView,
                                          RenderTargetSet::kCopyView, RenderTargetSet::kScreenDepth,
                                          RenderTargetSet::kPostSource};

// The smallest power of two not below v: 64 stays 64, 135 gives 256. The bound in the loop stops p
// at 2^31, as one more shift would make it 0 and the loop would not end; a larger v therefore also
// gives 2^31.
uint32_t NextPowerOfTwo(uint32_t v) {
    if (v == 0)
        return 0;
    uint32_t p = 1;
    while (p < v && p < (1u << 31))
        p <<= 1;
    return p;
}

}  // namespace

uint32_t RenderTargetSet::SupersamplingFromFlags(uint32_t displayFlags) {
    if ((displayFlags & kDisplaySsaa2x) != 0)
        return 2;
    return (displayFlags & kDisplaySsaa4x) != 0 ? 4 : 1;
}

// The factor counts samples per pixel: 1920 x 1080 becomes 3840 x 1080 at 2 and 3840 x 2160 at 4.
// Other factors leave the size as it is.
void RenderTargetSet::ScaledSize(uint32_t width, uint32_t height, uint32_t factor, uint32_t& outWidth,
                                 uint32_t& outHeight) {
    outWidth = factor == 2 || factor == 4 ? width * 2 : width;
    outHeight = factor == 4 ? height * 2 : height;
}

void RenderTargetSet::DownsampleSize(uint32_t width, uint32_t height, uint32_t level, uint32_t& outWidth,
                                     uint32_t& outHeight) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the explicit 0.
    outWidth = level < 32 ? width >> level : 0;
    outHeight = level < 32 ? height >> level : 0;
    // For 1920 x 1080, level 2 is 480 x 270, while level 3 goes from 240 x 135 to 256 x 256 and
    // level 5 from 60 x 33 to 64 x 64. The aspect ratio is not kept from level 3 on.
    if (level >= 3) {
        outWidth = NextPowerOfTwo(outWidth);
        outHeight = NextPowerOfTwo(outHeight);
    }
}

RenderTargetSet::RenderTargetSet(GraphicsManager& graphics, SceneGraph* scene, uint32_t displayFlags)
    : m_graphics(graphics),
      m_scene(scene),
      m_supersampling(SupersamplingFromFlags(displayFlags)),
      m_backWidth(graphics.BackBufferWidth()),
      m_backHeight(graphics.BackBufferHeight()) {
    // Both run with m_highRange at its default of true. A later SetHighRange changes no existing
    // target; it counts at the next creation. A target that fails here leaves its slot null, which
    // Target then returns.
    CreateTargets();
    CreateDownsampleChain();
}

RenderTargetSet::~RenderTargetSet() {
    // An empty reference makes the set give back the reference it added to the overlay texture.
    SetOverlayTexture(TextureRef(), 0.0f);
    ReleaseTargets();
    ReleaseDownsampleChain();
    // The constructor is public, so a set other than the process's may be destroyed; only the
    // registered one clears the pointer.
    if (g_targetSet == this)
        g_targetSet = nullptr;
}

RenderTargetSet* RenderTargetSet::Get() { return g_targetSet; }

// A second call does not replace the set: it returns null and the first one stays in place.
RenderTargetSet* RenderTargetSet::Create(GraphicsManager& graphics, SceneGraph* scene, uint32_t displayFlags) {
    if (g_targetSet != nullptr) {
        Trace::Printf(TT_Render, TL_Error, "RenderTargetSet::Create: a render-target set exists already");
        return nullptr;
    }
    g_targetSet = new RenderTargetSet(graphics, scene, displayFlags);
    return g_targetSet;
}

void RenderTargetSet::Destroy() { delete g_targetSet; }

// Without a scene there is no locking. The scene's device lock counts its levels, so Recreate can
// hold it around functions that lock again; each Lock needs its Unlock on every return path.
void RenderTargetSet::Lock() {
    if (m_scene != nullptr)
        m_scene->AcquireDevice();
}

void RenderTargetSet::Unlock() {
    if (m_scene != nullptr)
        m_scene->ReleaseDevice();
}

// The old texture goes first, so after a failure the slot is null and does not hold a target of
// the former size. The flags argument is not used for depth formats.
bool RenderTargetSet::MakeTarget(uint32_t slot, int32_t format, uint32_t width, uint32_t height, uint32_t flags) {
    ReleaseSlot(slot);
    if (width == 0 || height == 0)
        return false;
    m_slots[slot] = IsDepthTextureFormat(format) ? m_graphics.CreateDepthTarget(kTextureRenderTarget, width, height)
                                                 : m_graphics.CreateTexture(format, width, height, 1, flags);
    if (m_slots[slot] == nullptr)
        Trace::Printf(TT_Render, TL_Error, "RenderTargetSet: target %u (%u x %u) could not be made", slot, width,
                      height);
    return m_slots[slot] != nullptr;
}

// Works on an empty slot. The slot must be an owner: an alias has to be cleared, not passed here.
void RenderTargetSet::ReleaseSlot(uint32_t slot) {
    if (m_slots[slot] != nullptr)
        m_graphics.ReleaseTexture(m_slots[slot]);
    m_slots[slot] = nullptr;
}

bool RenderTargetSet::CreateTargets() {
    Lock();
    uint32_t w;
    uint32_t h;
    GetSize(true, w, h);
    const uint32_t hr = m_highRange ? kTargetFlagHighRange : 0u;
    bool ok = MakeTarget(kSceneColour, kTEXFMT_8888, w, h, kSceneColourFlags | hr);
    // MakeTarget stands left of the && here and below, so each target is still tried after an
    // earlier one has failed.
    ok = MakeTarget(kSceneDepth, kTEXFMT_D24S8, w, h, kTextureRenderTarget) && ok;
    if (m_slots[kSceneColour] != nullptr && m_slots[kSceneDepth] != nullptr) {
        ok = MakeTarget(kDepthAsColour, kTEXFMT_R32F, w, h, kScreenTargetFlags) && ok;
        ok = MakeTarget(kNormal, kTEXFMT_8888, w, h, kNormalTargetFlags) && ok;
        // The scene colour's surface, the normal target's view (its
        // high-range bit is not a property of its own here): the records
        // themselves.
        m_slots[kSceneColourSurface] = m_slots[kSceneColour];
        m_slots[kNormalView] = m_slots[kNormal];
    }
    // The one failure that ends the function early: the shadow overlay, the half-size targets, the
    // screen depth alias and the bar fill are then not set up.
    if (!MakeTarget(kCopy, kTEXFMT_8888, w, h, kScreenTargetFlags | hr)) {
        Unlock();
        return false;
    }
    m_slots[kCopyView] = m_slots[kCopy];
    ok = MakeTarget(kShadowOverlay, kTEXFMT_565, w, h, kScreenTargetFlags) && ok;
    // Integer halves: a side of 1 gives 0, which MakeTarget refuses, and the result becomes false.
    ok = MakeTarget(kHalfColour, kTEXFMT_8888, w / 2, h / 2, kScreenTargetFlags | hr) && ok;
    ok = MakeTarget(kHalfColourSecond, kTEXFMT_8888, w / 2, h / 2, kScreenTargetFlags | hr) && ok;
    m_slots[kScreenDepth] = m_slots[kDepthAsColour];
    ok = MakeTarget(kHalfDepth, kTEXFMT_D24S8, w / 2, h / 2, kTextureRenderTarget) && ok;
    ok = MakeTarget(kBarFill, kTEXFMT_8888, kBarFillSide, kBarFillSide, kTargetFlagRenderTarget) && ok;
    Unlock();
    return ok;
}

bool RenderTargetSet::CreateDownsampleChain() {
    Lock();
    uint32_t w;
    uint32_t h;
    GetSize(true, w, h);
    const uint32_t hr = m_highRange ? kTargetFlagHighRange : 0u;
    bool ok = true;
    for (uint32_t level = 1; level <= kDownsampleLevels; ++level) {
        uint32_t lw;
        uint32_t lh;
        DownsampleSize(w, h, level, lw, lh);
        const uint32_t flags = (level >= 3 ? kTargetFlagRenderTarget : kScreenTargetFlags) | hr;
        // A back buffer too small for the level leaves it empty (the bloom
        // then stops above it).
        for (uint32_t i = 0; i < 2 && lw != 0 && lh != 0; ++i) {
            // Level 1 owns slots 10 and 11, level 5 slots 18 and 19; the alias of each lies ten
            // higher, from 20 to 29.
            const uint32_t slot = 8 + 2 * level + i;
            ok = MakeTarget(slot, kTEXFMT_8888, lw, lh, flags) && ok;
            m_slots[slot + 10] = m_slots[slot];
        }
        // Index 0 counts as current after creation, so the first NextDownsample hands out index 1.
        m_pingPong[level] = 0;
    }
    Unlock();
    return ok;
}

void RenderTargetSet::ReleaseTargets() {
    Lock();
    for (uint32_t slot : kSharedSceneSlots)
        m_slots[slot] = nullptr;
    for (uint32_t slot : kOwnedSceneSlots)
        ReleaseSlot(slot);
    Unlock();
}

void RenderTargetSet::ReleaseDownsampleChain() {
    Lock();
    for (uint32_t slot = kDownsampleFirst; slot < kDownsampleFirst + 2 * kDownsampleLevels; ++slot) {
        // The alias is cleared before its owner, so no slot is left naming a released texture.
        m_slots[slot + 10] = nullptr;
        ReleaseSlot(slot);
    }
    Unlock();
}

bool RenderTargetSet::Recreate(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        Trace::Printf(TT_Render, TL_Error, "RenderTargetSet::Recreate: refused the size %d x %d", width, height);
        return false;
    }
    // The limits apply to the back buffer, before scaling. With a largest side of 8192, factor 2
    // would hold the width to 4096 and leave the height at 8192; factor 4 would hold both to 4096.
    const uint32_t maxWidth = gfx::kMaxTextureSide / (m_supersampling == 1 ? 1 : 2);
    const uint32_t maxHeight = gfx::kMaxTextureSide / VerticalScale();
    // The outer level keeps the device from being handed back between the releases and the
    // creations, each of which locks again inside it.
    Lock();
    ReleaseTargets();
    ReleaseDownsampleChain();
    m_backWidth = std::min(uint32_t(width), maxWidth);
    m_backHeight = std::min(uint32_t(height), maxHeight);
    // Two separate results, so the chain is made even when a screen target failed.
    const bool ok = CreateTargets();
    const bool chain = CreateDownsampleChain();
    Unlock();
    return ok && chain;
}

void RenderTargetSet::GetSize(bool scaled, uint32_t& width, uint32_t& height) const {
    if (scaled)
        ScaledSize(m_backWidth, m_backHeight, m_supersampling, width, height);
    else {
        width = m_backWidth;
        height = m_backHeight;
    }
}

// These are plain pointers that Recreate does not refresh in the record, so they have to be
// published again after it.
void RenderTargetSet::PublishFrameTargets(FrameTargets& out) const {
    out.depthAsColour = m_slots[kDepthAsColour];
    out.sceneDepth = m_slots[kSceneDepth];
    out.sceneColour = m_slots[kSceneColour];
    out.normal = m_slots[kNormal];
    out.copy = m_slots[kCopy];
    out.shadowOverlay = m_slots[kShadowOverlay];
    out.screenDepth = m_slots[kScreenDepth];
    out.screenDepthColour = m_slots[kScreenDepthColour];
    out.halfSky = m_slots[kHalfColour];
    out.halfDepth = m_slots[kHalfDepth];
}

Texture* RenderTargetSet::Downsample(uint32_t level, uint32_t index) const {
    return level >= 1 && level <= kDownsampleLevels ? m_slots[8 + 2 * level + (index & 1)] : nullptr;
}

Texture* RenderTargetSet::NextDownsample(uint32_t level) {
    if (level < 1 || level > kDownsampleLevels)
        return nullptr;
    // Flips first, then returns: successive calls give index 1, 0, 1. CurrentDownsample keeps
    // naming the texture returned last, and the other of the pair still holds the earlier result.
    m_pingPong[level] ^= 1;
    return Downsample(level, m_pingPong[level]);
}

Texture* RenderTargetSet::CurrentDownsample(uint32_t level) const {
    return level >= 1 && level <= kDownsampleLevels ? Downsample(level, m_pingPong[level]) : nullptr;
}

// ---- The fade, the overlay and the letterbox.

void RenderTargetSet::PublishFade(const RenderSettings& fade) {
    m_fadeAmount.store(fade.fadeLevel, std::memory_order_release);
    m_fadeOn.store(fade.fadeOn, std::memory_order_release);
}

void RenderTargetSet::UpdateFade(SceneGraph* scene, float seconds) {
    if (scene != nullptr)
        scene->AdvanceFade(seconds);  // steps the process's set with the fade
    // AdvanceFade has already stepped the process's set. Stepping it here as well would fade the
    // overlay and move the bars twice for one interval.
    if (scene == nullptr || Get() != this)
        AdvanceOverlay(scene != nullptr ? &scene->Settings() : nullptr, seconds);
}

void RenderTargetSet::AdvanceOverlay(const RenderSettings* fade, float seconds) {
    // Published first because the letterbox step below reads the level back through FadeAmount.
    if (fade != nullptr)
        PublishFade(*fade);
    const float dt = seconds > 0.0f ? seconds : 0.0f;
    if (TextureRef(m_overlay.load(std::memory_order_acquire)).IsValid()) {
        // A step of 0.1 seconds takes 0.06 from the stored strength, which may start as high as
        // about 2.67.
        const float strength = std::max(OverlayStrength() - kOverlayFadeRate * dt, 0.0f);
        if (strength < kOverlayMinStrength)
            SetOverlayTexture(TextureRef(), 0.0f);
        else
            m_overlayStrength.store(strength, std::memory_order_release);
    } else {
        m_overlayStrength.store(0.0f, std::memory_order_release);
    }
    const float target = LetterboxOn() ? 1.0f : 0.0f;
    float amount = LetterboxAmount();
    // With the fade above 0.99 the bars jump to their end position, whatever their rate.
    if (FadeAmount() > kLetterboxSnapFade) {
        amount = target;
    } else {
        const float step = LetterboxRate() * dt;
        // The min and max stop the bars at the target: at rate 2 and 0.1 seconds, 0.9 heading to 1
        // ends at 1, not 1.1. At the default rate of 1000, a step of one millisecond covers the
        // whole way.
        amount = amount < target ? std::min(amount + step, target) : std::max(amount - step, target);
    }
    m_letterboxAmount.store(std::clamp(amount, 0.0f, 1.0f), std::memory_order_release);
}

void RenderTargetSet::SetOverlayTexture(const TextureRef& texture, float strength) {
    const float held = std::clamp(strength, 0.0f, 1.0f);
    const bool shown = texture.IsValid() && held >= kOverlayMinStrength;
    if (shown) {
        // Added before the exchange publishes the value, so the texture is already held when a
        // reader sees it, and setting the same texture again cannot drop its last reference in the
        // release below.
        texture.AddRef();
        texture.RequestLoad(kOverlayLoadLevel);
    }
    const TextureRef previous(m_overlay.exchange(shown ? texture.Value() : kRsNullRef, std::memory_order_acq_rel));
    // Strength 1 is stored as about 2.67: it falls to 1 after about 2.8 seconds and reaches 0
    // after about 4.4.
    m_overlayStrength.store(shown ? held * kOverlayHoldScale + 1.0f : 0.0f, std::memory_order_release);
    if (previous.IsValid())
        previous.Release();
}

ScreenOverlayValues RenderTargetSet::ScreenValues() const {
    ScreenOverlayValues values;
    values.fadeAmount = FadeAmount();
    values.fadeOn = FadeOn();
    values.overlay = OverlayTexture();
    values.overlayStrength = OverlayStrength();
    values.letterboxAmount = LetterboxAmount();
    return values;
}

}  // namespace Yx
