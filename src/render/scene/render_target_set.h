// RenderTargetSet: the renderer's one set of screen-sized targets (the scene
// colour, depth and normal targets, the depth-as-colour target, the
// half-size sky and bloom targets, the downsample pyramid and the copy
// target) and the screen-wide state beside them: the supersampling factor,
// the full-screen overlay texture and the letterbox bars. The screen fade
// itself is the scene graph's (RenderSettings); UpdateFade advances it with
// the overlay and the letterbox.
//
// The targets are default-pool objects of the graphics manager's registry:
// a device reset releases and remakes them at their sizes, and Recreate
// makes them again at a new back-buffer size.
//
// Ownership: one instance (Create / Destroy), made after the graphics
// manager. Threading: targets are made and released under the scene graph's
// device lock; the overlay and letterbox are written on the main thread and
// read by the render thread through atomics.
#pragma once
#include <atomic>
#include <cstdint>

#include "render/device/texture.h"

namespace Yx {

class GraphicsManager;
class SceneGraph;
struct FrameTargets;
struct RenderSettings;

// The screen-wide values the post chain reads, copied once per frame.
struct ScreenOverlayValues {
    float fadeAmount = 0.0f;
    bool fadeOn = false;
    TextureRef overlay;
    float overlayStrength = 0.0f;
    float letterboxAmount = 0.0f;
};

// Bits of the flag words the set creates its targets with. Creation gives
// meaning only to the bits texture.h names; the others are kept as the
// words were written and ignored (kTextureUndefinedFlags):
//   0x2      render target;
//   0x10     undefined here (on the scene colour);
//   0x800    undefined here (on the scene colour);
//   0x4000   undefined here (on every full-size target);
//   0x10000  the sRGB flag: the "high-range switch" adds it, so with the
//            switch the scene colour and the post targets are sRGB targets;
//   0x80000  undefined here (on the normal target).
inline constexpr uint32_t kTargetFlagRenderTarget = kTextureRenderTarget;
inline constexpr uint32_t kTargetFlagUndefined10 = 0x10;
inline constexpr uint32_t kTargetFlagUndefined800 = 0x800;
inline constexpr uint32_t kTargetFlagUndefined4000 = 0x4000;
inline constexpr uint32_t kTargetFlagHighRange = kTextureSrgb;
inline constexpr uint32_t kTargetFlagUndefined80000 = 0x80000;
inline constexpr uint32_t kSceneColourFlags =
    kTargetFlagUndefined4000 | kTargetFlagUndefined10 | kTargetFlagRenderTarget;  // 0x4012
inline constexpr uint32_t kScreenTargetFlags = kTargetFlagUndefined4000 | kTargetFlagRenderTarget;  // 0x4002
inline constexpr uint32_t kNormalTargetFlags = kTargetFlagUndefined80000 | kScreenTargetFlags;     // 0x84002

class RenderTargetSet {
public:
    enum Slot : uint32_t {
        kSceneColour = 0,
        kFullBloom = 1,  // never created: the full-resolution bloom is not offered
        kSceneColourSurface = 2,
        kSceneDepth = 4,
        kFullBloomDepth = 5,  // never created
        kDepthAsColour = 6,   // also the ocean's depth target
        kNormal = 7,
        kNormalView = 8,
        kShadowOverlay = 9,
        kDownsampleFirst = 10,  // level k: slots 8 + 2k and 9 + 2k
        kDownsampleSurfaceFirst = 20,
        kCopy = 34,
        kCopyView = 35,
        kScreenDepth = 36,
        // Bound as the screen's depth colour but never made: it stays empty,
        // so binding it unbinds the sampler.
        kScreenDepthColour = 37,
        kHalfDepth = 38,
        kHalfColour = 39,  // the sky and the bloom result
        kHalfColourSecond = 40,
        kPostSource = 41,
        // A small target filled black where the bars are drawn: the
        // letterbox's own black where the graphics layer has none.
        kBarFill = 42,
        kSlotCount = 43
    };
    static constexpr uint32_t kDownsampleLevels = 5;

    // 2 with kDisplaySsaa2x, else 4 with kDisplaySsaa4x, else 1 (the
    // graphics manager's display flags).
    static uint32_t SupersamplingFromFlags(uint32_t displayFlags);
    // The render-target size of a back buffer: the width doubled at 2 and
    // 4, the height only at 4.
    static void ScaledSize(uint32_t width, uint32_t height, uint32_t factor, uint32_t& outWidth, uint32_t& outHeight);
    // Level k of the pyramid for a render-target size: shifted right by k,
    // levels 3 to 5 rounded up to powers of two (0 stays 0).
    static void DownsampleSize(uint32_t width, uint32_t height, uint32_t level, uint32_t& outWidth,
                               uint32_t& outHeight);

    // The set for the graphics manager's back buffer (scene: whose device
    // lock guards creation; may be null). Makes every target.
    RenderTargetSet(GraphicsManager& graphics, SceneGraph* scene, uint32_t displayFlags);
    // Drops the overlay and releases every target.
    ~RenderTargetSet();
    RenderTargetSet(const RenderTargetSet&) = delete;
    RenderTargetSet& operator=(const RenderTargetSet&) = delete;

    // The process's set (null before Create or after Destroy).
    static RenderTargetSet* Get();
    static RenderTargetSet* Create(GraphicsManager& graphics, SceneGraph* scene, uint32_t displayFlags);
    static void Destroy();

    // Each false when a target could not be made (the set keeps what was
    // made). Under the device lock.
    bool CreateTargets();
    bool CreateDownsampleChain();
    void ReleaseTargets();
    void ReleaseDownsampleChain();
    // After a display-mode change: every target again at the new back-buffer
    // size. A size of 0 is refused (false, the old targets kept); sizes are
    // held so that the render-target size stays within the device's largest
    // texture side.
    bool Recreate(int32_t width, int32_t height);
    // The back-buffer size, times the supersampling axis factors when
    // scaled.
    void GetSize(bool scaled, uint32_t& width, uint32_t& height) const;
    uint32_t Supersampling() const { return m_supersampling; }
    // The integer square root of the factor (1 or 2): the height's factor.
    uint32_t VerticalScale() const { return m_supersampling == 4 ? 2 : 1; }
    bool HighRange() const { return m_highRange; }
    void SetHighRange(bool on) { m_highRange = on; }
    // The screen targets into the frames' target record (the scene graph's
    // own targets are left as they are).
    void PublishFrameTargets(FrameTargets& out) const;
    Texture* Target(uint32_t slot) const { return slot < kSlotCount ? m_slots[slot] : nullptr; }
    void SetTarget(uint32_t slot, Texture* texture) {
        if (slot < kSlotCount)
            m_slots[slot] = texture;
    }
    // Level k's two textures (index 0 or 1) and the one the next pass
    // writes: the other of the pair, which then becomes current.
    Texture* Downsample(uint32_t level, uint32_t index) const;
    Texture* NextDownsample(uint32_t level);
    Texture* CurrentDownsample(uint32_t level) const;

    // ---- The screen fade, the overlay and the letterbox (main thread).
    // The scene graph's fade by seconds (SceneGraph::AdvanceFade; null: no
    // fade), then the overlay's strength and the letterbox's amount, and
    // publishes the fade for the render thread.
    void UpdateFade(SceneGraph* scene, float seconds);
    // The overlay's strength and the letterbox's amount by seconds, after
    // publishing fade (null: the fade published last). The scene graph's
    // AdvanceFade runs it for the process's set.
    void AdvanceOverlay(const RenderSettings* fade, float seconds);
    // texture: a texture reference (null: none); strength below 1e-5 also
    // means none. The overlay stays opaque for strength / 0.6 seconds and
    // fades over 1 / 0.6 seconds; strength is held to 0..1.
    void SetOverlayTexture(const TextureRef& texture, float strength);
    TextureRef OverlayTexture() const { return TextureRef(m_overlay.load(std::memory_order_acquire)); }
    float OverlayStrength() const { return m_overlayStrength.load(std::memory_order_acquire); }
    float LetterboxAmount() const { return m_letterboxAmount.load(std::memory_order_acquire); }
    bool LetterboxOn() const { return m_letterboxOn.load(std::memory_order_acquire); }
    // The bars head to on (1) or off (0) at ratePerSecond; the default, and
    // any rate outside (0, 1000], switch at once.
    void SetLetterbox(bool on, float ratePerSecond = kLetterboxRate) {
        m_letterboxOn.store(on, std::memory_order_release);
        const bool usable = ratePerSecond > 0.0f && ratePerSecond <= kLetterboxRate;
        m_letterboxRate.store(usable ? ratePerSecond : kLetterboxRate, std::memory_order_release);
    }
    float LetterboxRate() const { return m_letterboxRate.load(std::memory_order_acquire); }
    static constexpr float kLetterboxRate = 1000.0f;
    // The published fade level and whether it heads to black (render thread
    // reads them; UpdateFade writes them).
    float FadeAmount() const { return m_fadeAmount.load(std::memory_order_acquire); }
    bool FadeOn() const { return m_fadeOn.load(std::memory_order_acquire); }
    void PublishFade(const RenderSettings& fade);
    ScreenOverlayValues ScreenValues() const;

    // The post rectangle, reset to the whole target after each post draw.
    float postRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};

private:
    bool MakeTarget(uint32_t slot, int32_t format, uint32_t width, uint32_t height, uint32_t flags);
    bool MakeAlias(uint32_t slot, uint32_t flags, uint32_t source);
    void ReleaseSlot(uint32_t slot);
    void Lock();
    void Unlock();

    GraphicsManager& m_graphics;
    SceneGraph* m_scene;
    Texture* m_slots[kSlotCount] = {};
    uint8_t m_pingPong[kDownsampleLevels + 1] = {};
    uint32_t m_supersampling = 1;
    bool m_highRange = true;
    uint32_t m_backWidth = 0;
    uint32_t m_backHeight = 0;
    std::atomic<uint32_t> m_overlay{kRsNullRef};
    std::atomic<float> m_overlayStrength{0.0f};
    std::atomic<bool> m_letterboxOn{false};
    std::atomic<float> m_letterboxAmount{0.0f};
    std::atomic<float> m_letterboxRate{kLetterboxRate};
    std::atomic<float> m_fadeAmount{0.0f};
    std::atomic<bool> m_fadeOn{false};
};

}  // namespace Yx
