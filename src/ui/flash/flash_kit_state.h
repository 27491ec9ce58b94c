// FlashKitState: the kit's shared objects once it is set up
// (FlashManager::InitKit): the renderer, the file opener, the render
// configuration, the font movie and the loader, the program's handlers, and
// the font map and library the loader resolves text fields through.
//
// Ownership: the manager owns it, from set-up to kit shut-down; the kit
// borrows the handlers, so the loader goes first. Used under FlashLock().
#pragma once
#include <cstdint>

#include "platform/flash/glyph_cache.h"
#include "platform/flash/kit_fonts.h"
#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"
#include "platform/flash/loader.h"
#include "platform/flash/movie_def.h"
#include "platform/os/os_sync.h"
#include "ui/flash/flash_resources.h"

namespace Yx {

class FlashFileOpener;
class FlashFSCommandHandler;
class FlashImageCreator;
class FlashLogger;
class FlashRecordingRenderer;
class FlashTranslator;
class FlashUserEventHandler;

struct FlashKitState {
    FlashKitState() = default;
    // Releases the log, the user-event handler, the command handler, the
    // translator, the font movie, the render configuration, the image
    // creator, the file opener and the renderer (shut down first: the
    // texture commands no frame applied run), in this order. The loader,
    // font map and font library must be gone already.
    ~FlashKitState();
    FlashKitState(const FlashKitState&) = delete;
    FlashKitState& operator=(const FlashKitState&) = delete;

    flashkit::Ref<FlashRecordingRenderer> renderer;
    FlashFileOpener* opener = nullptr;
    FlashImageCreator* imageCreator = nullptr;
    flashkit::Ref<flashkit::RenderConfig> renderConfig;
    // Text fields draw from it (null without the graphics manager's glyph
    // atlas: text is not drawn).
    flashkit::Ref<flashkit::GlyphCache> glyphs;
    // The definition of the shared font file; null when it did not load.
    flashkit::Ref<flashkit::MovieDef> fontMovie;
    flashkit::Loader* loader = nullptr;
    FlashTranslator* translator = nullptr;
    FlashFSCommandHandler* commandHandler = nullptr;
    FlashUserEventHandler* userEvents = nullptr;
    FlashLogger* log = nullptr;
    OsCriticalSection lock;
    FlashConfigRef config;
    flashkit::FontMap* fontMap = nullptr;
    flashkit::FontLib* fontLib = nullptr;
    // The FontMapping entry the fonts came from; -1 for the built-in ones.
    int32_t fontMapping = -1;
};

}  // namespace Yx
