// FlashMovieInstance: one movie of the user interface as the Flash manager
// plays it: its kit definition and view (FlashMovieRecord), where and when
// it draws, whether it takes input, and the resources it holds until it is
// freed. FlashManager::CreateMovie makes one (update group 2: created, not
// loaded), LoadMovie builds its kit objects and makes it active.
//
// Writing variables: take FlashLock(), GetVar with an interned Name, set,
// release; the Set* operations below are that sequence for one scalar. A
// Name's entry is the cache key, so intern each variable's name once per
// call site.
//
// Ownership: the manager creates and frees instances (ReleaseMovie); holders
// keep a pointer until they release it. Every member is read and written
// under FlashLock().
#pragma once
#include <cstdint>
#include <string_view>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/string.h"
#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"
#include "platform/flash/movie_def.h"
#include "platform/flash/movie_view.h"
#include "platform/flash/var_ref.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_blob.h"

namespace Yx {

class FlashVideoBackground;

// The update groups: 0 advances once per Game tick, 1 with the frame's time;
// 2 is a movie created but not loaded.
enum FlashUpdateGroup : int32_t { kFlashGroupTick = 0, kFlashGroupFrame = 1, kFlashGroupUnloaded = 2 };

// The layers movies sort by; higher layers draw later, on top.
inline constexpr int32_t kFlashDefaultLayer = 32768;

// The kit's cached reference to one variable of one movie.
using FlashVarHandle = flashkit::VarRef;

// The kit side of a movie.
struct FlashMovieRecord {
    flashkit::Ref<flashkit::MovieView> view;
    flashkit::Ref<flashkit::MovieDef> def;
    flashkit::MovieInfo info;
    flashkit::Viewport viewport;
    // The video shown behind the movie, or null.
    FlashVideoBackground* videoBackground = nullptr;
    // Set by every advance; a movie is displayed only after one.
    bool advancedOnce = false;
    // Until the update first advances it; input waits for that.
    bool notYetUpdated = true;
    // The controller frame last turned into navigation events.
    int32_t lastNavigationFrame = -1;

    // An image shown with another texture, and the texture it showed before
    // its first replacement.
    struct ReplacedImage {
        Name name;
        flashkit::Ref<flashkit::ImageResource> image;
        flashkit::Ref<flashkit::Texture> original;
    };
    HashTable<const NameEntry*, ReplacedImage> replacedImages;

    // Variable handles by the identity of their interned name; the Name is
    // held so that its entry outlives the key.
    struct CachedVar {
        Name name;
        FlashVarHandle handle;
    };
    HashTable<const NameEntry*, CachedVar> handles;
};

class FlashMovieInstance {
public:
    FlashMovieInstance() = default;
    FlashMovieInstance(const FlashMovieInstance&) = delete;
    FlashMovieInstance& operator=(const FlashMovieInstance&) = delete;

    // Made and freed by the manager under kMEMTAG_TitleMisc; new answers null
    // (after the out-of-memory callback) when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // ---- Variables (FlashLock() held by the caller).
    // The cached handle of the variable, made on first use (which creates
    // the variable on the movie's root when the movie does not declare it);
    // null without a view or for an empty or unusable name.
    FlashVarHandle* GetVar(const Name& name);

    // ---- Variables and frames; each takes FlashLock() and does nothing
    // without a view. A number passes through a 32-bit float: integers
    // above 2^24 lose their lowest bits.
    void SetBool(const Name& name, bool value);
    void SetNumber(const Name& name, float value);
    // UTF-8.
    void SetString(const Name& name, const char* text);
    void SetWString(const Name& name, std::u16string_view text);
    // Through the view's set-variable call, without a cached handle; a
    // Boolean arrives as the number 1 or 0.
    void SetPathBool(const char* path, bool value);
    void SetPathNumber(const char* path, float value);
    // False when the movie has no such label.
    bool GotoLabel(const char* label);
    // Frame control through the kit: the frame (clamped to the last) and
    // whether the timeline runs.
    void GotoFrame(uint32_t frame);
    void SetPlaying(bool playing);
    // On a change: the background's alpha 0 (transparent) or 1.
    void SetTransparentBackground(bool transparent);
    // Advances the movie by seconds outside the manager's update (capped at
    // 1/15 s; negative or not finite: nothing), making requested visibility
    // the applied one first. Screens that step their own movies use it.
    void Advance(float seconds);

    // ---- The video background: a video drawn into a render target that
    // the image "BinkVideoBackground" shows (flash_video_background.cpp).
    // Each takes FlashLock().
    // Makes the background (the image's size); true when the movie has one.
    bool AttachVideoBackground();
    // Plays the file of the data name (under the read root; a name with a
    // ".." part, a leading separator or a drive is refused) into the
    // background, replacing a playing video; ducks the music and effects
    // when videoDucksAudio is set. False without a background or when the
    // video cannot be opened.
    bool StartVideo(const char* name, bool loops, int32_t startArgument);
    // The same for a read path the program made itself (never a script's
    // name): the full-screen player's overlay plays the player's video.
    bool StartVideoFile(const char* path, bool loops, int32_t startArgument);
    // Stops and releases the playing video and ends its ducking.
    void StopVideo();
    // True without a background, without a video, or when it has finished.
    bool IsVideoFinished() const;
    // Stops the video, shows the default texture on the image and releases
    // the background (its render target goes with its handle's release).
    void DetachVideoBackground();
    bool HasVideoBackground() const { return record.videoBackground != nullptr; }
    // After each advance by the update: starts a requested video, follows
    // the pause flag, stops a finished video.
    void ServiceVideo();

    // ---- Images shown with other textures (flash_image_replacement.cpp).
    // Each takes FlashLock().
    // The image resource of that name (an image type holding an image), or
    // null.
    flashkit::ImageResource* FindImage(std::string_view name) const;
    // Shows texture (the default texture for a null reference) on the
    // image; false when the image is missing or the texture cannot be
    // shown. The texture shown before the first replacement is kept.
    bool ReplaceImage(const Name& image, const TextureRef& texture);
    // Shows the image's texture from before its first replacement again;
    // false when it was not replaced.
    bool ReleaseImage(const Name& image);
    void RestoreAllImages();
    // The movie variable "_global.template".
    void SetGlobalTemplate(std::u16string_view text);

    // ---- State read and written by owners (FlashLock() held).
    // Applied at the next update or advance.
    void SetVisible(bool visible) { requestedVisible = visible; }
    bool IsVisible() const { return visible; }
    bool IsLoaded() const { return record.view.Get() != nullptr; }
    flashkit::MovieView* View() const { return record.view.Get(); }

    bool fitToScreen = true;
    int32_t updateGroup = kFlashGroupUnloaded;
    bool visible = false;
    bool requestedVisible = false;
    bool takesInput = false;
    // The left stick sends the arrow keys' codes (37-40) instead of 45-48,
    // and the d-pad drives the stick codes 49-52.
    bool arrowKeysFromLeftStick = true;
    bool filesPending = true;
    bool transparentBackground = true;
    bool widescreen = true;
    bool videoPaused = false;
    bool videoLoops = false;
    bool videoDucksAudio = false;
    bool audioDucked = false;
    // LoadMovie's first argument: set, the DUIMovie's textures are not
    // collected when loading.
    bool loadFlag = false;
    int32_t layer = kFlashDefaultLayer;
    int32_t videoStartArgument = -1;
    String videoRequest;
    // The movie file's name without folders.
    String fileName;
    // Cycle-counter cycles spent in advances, and their count.
    uint64_t advanceCycles = 0;
    int32_t advanceCount = 0;
    FlashMovieRecord record;
    bool mouseParked = false;
    // Held from creation until the kit has read the file.
    BlobRef file;
    // Referenced for the movie's lifetime.
    Array<TextureRef> textures;
};

}  // namespace Yx
