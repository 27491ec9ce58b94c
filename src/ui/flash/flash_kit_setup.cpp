// The kit's set-up and shut-down (FlashManager::InitKit, ShutdownKit) and the
// fonts the set-up chooses.
#include <cstring>
#include <new>

#include "core/trace.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/reflection/languages.h"
#include "platform/flash/gfx_playback_renderer.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/playback_renderer.h"
#include "render/device/device_ownership.h"
#include "render/device/font_manager.h"
#include "render/device/graphics_manager.h"
#include "ui/flash/flash_command_handler.h"
#include "ui/flash/flash_file_opener.h"
#include "ui/flash/flash_image_creator.h"
#include "ui/flash/flash_kit_handlers.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_memory.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_translator.h"

namespace Yx {

namespace {

// Font names longer than this are refused.
constexpr size_t kMaxFontName = 63;

// The fonts without a configuration.
constexpr const char* kBuiltInFonts[][2] = {
    {"$Fancy", "Schreibweise"},
    {"$Menu", "Trade Gothic LT Std Extended"},
};

// The text language the fonts are chosen for: the string tables', English
// without them.
int32_t FontLanguage() {
    const StringTableManager* tables = StringTableManager::Get();
    const int32_t language = tables != nullptr ? tables->TextLanguage() : kLANG_enUS;
    // SetUpFonts indexes fontIndexMap with this result unchecked, so nothing outside 0 to
    // kLanguageCount - 1 may leave here. A negative language or one equal to kLanguageCount
    // becomes kLANG_enUS.
    return language >= 0 && language < int32_t(FlashConfig::kLanguageCount) ? language : kLANG_enUS;
}

// The definition of a font file, made with the device borrowed (the kit
// makes the fonts' textures).
flashkit::MovieDef* LoadFontMovie(flashkit::Loader& loader, const char* path) {
    // The borrow lives until the function returns, so it spans the whole CreateMovie call.
    DeviceBorrow borrow;
    return loader.CreateMovie(path);
}

// The render thread replays on the kit's renderer over the graphics
// manager's device (made with the device borrowed, sized to the back
// buffer); without a device, on the null renderer.
flashkit::PlaybackRenderer* NewPlaybackRenderer() {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics != nullptr && graphics->Device() != nullptr) {
        DeviceBorrow borrow;
        // A failed Create is logged and falls through to the null renderer, so set-up still gets a
        // playback renderer and movies run without being drawn.
        if (flashkit::GfxPlaybackRenderer* renderer = flashkit::GfxPlaybackRenderer::Create(*graphics->Device()))
            return renderer;
        Trace::Printf(TT_Gui, TL_Error, "Flash: the interface is not drawn: its renderer could not be made");
    }
    return new flashkit::NullPlaybackRenderer;
}

flashkit::Ref<flashkit::PlaybackRenderer> MakePlaybackRenderer() {
    return flashkit::Ref<flashkit::PlaybackRenderer>::Adopt(NewPlaybackRenderer());
}

// The glyph cache over the graphics manager's atlas (its texture made with
// the device borrowed), or null without one.
flashkit::Ref<flashkit::GlyphCache> MakeGlyphCache(flashkit::Renderer& renderer) {
    GraphicsManager* graphics = GraphicsManager::Get();
    const FontManager* fonts = graphics != nullptr ? graphics->Fonts() : nullptr;
    const gfx::FontAtlas* atlas = fonts != nullptr ? fonts->Atlas() : nullptr;
    // An empty reference is no error: InitKit passes the null on to the loader and set-up still
    // succeeds.
    if (atlas == nullptr)
        return {};
    DeviceBorrow borrow;
    return flashkit::Ref<flashkit::GlyphCache>::Adopt(flashkit::GlyphCache::Create(*atlas, renderer));
}

}  // namespace

// Also runs on a half-built state when InitKit fails, so each member may still be null. The glyph
// cache, render configuration and image creator were made from the renderer, which is why it is
// shut down and dropped last.
FlashKitState::~FlashKitState() {
    delete log;
    delete userEvents;
    delete commandHandler;
    delete translator;
    fontMovie.Reset();
    glyphs.Reset();
    renderConfig.Reset();
    delete imageCreator;
    delete opener;
    if (renderer)
        renderer->Shutdown();
    renderer.Reset();
}

// Returns true just for the call that does the set-up. False means either that it failed or that
// the kit was ready already, so callers test m_kitReady afterwards, as LoadMovie does.
bool FlashManager::InitKit() {
    OsLock lock(FlashLock());
    if (m_kitReady)
        return false;
    FlashKitAllocators& allocators = TheFlashKitAllocators();
    // Comes before the first kit object is made. Both failure exits below pair it with
    // flashkit::Shutdown, the first directly and the second through ShutdownKit.
    flashkit::Startup(&allocators.main, &allocators.debug);
    if (m_kit == nullptr)
        m_kit = new (std::nothrow) FlashKitState;
    FlashKitState* kit = m_kit;
    if (kit == nullptr) {
        Trace::Printf(TT_Gui, TL_Error, "Flash: no memory for the kit");
        flashkit::Shutdown();
        return false;
    }
    kit->opener = new (std::nothrow) FlashFileOpener;
    // The loader is built on the opener. Without one it stays null, and the combined test below
    // ends the set-up.
    kit->loader = kit->opener != nullptr ? new flashkit::Loader(*kit->opener) : nullptr;
    if (!kit->config.IsValid())
        kit->config = FlashConfigRef::Resolve(kFlashConfigName);
    flashkit::Ref<flashkit::PlaybackRenderer> playback = MakePlaybackRenderer();
    if (playback)
        kit->renderer = flashkit::Ref<FlashRecordingRenderer>::Adopt(FlashRecordingRenderer::Create(playback.Get()));
    // Both objects need a live renderer. If there is none they stay null and the test below
    // reports the failure once for all of them.
    if (kit->renderer) {
        kit->renderConfig = flashkit::Ref<flashkit::RenderConfig>::Adopt(
            new flashkit::RenderConfig(kit->renderer.Get(), flashkit::kRenderCacheShapes));
        kit->imageCreator = new (std::nothrow) FlashImageCreator(*kit->renderer);
    }
    kit->translator = new (std::nothrow) FlashTranslator;
    kit->log = new (std::nothrow) FlashLogger;
    // Made after the translator because it is handed that pointer.
    kit->commandHandler = new (std::nothrow) FlashFSCommandHandler(*this, m_scripts, kit->translator);
    kit->userEvents = new (std::nothrow) FlashUserEventHandler;
    kit->fontMap = new flashkit::FontMap;
    kit->fontLib = new flashkit::FontLib;
    if (kit->loader == nullptr || !kit->renderer || !kit->renderConfig || kit->imageCreator == nullptr ||
        kit->fontMap == nullptr || kit->fontLib == nullptr) {
        Trace::Printf(TT_Gui, TL_Error, "Flash: no memory for the kit");
        // Copes with a partly filled state, since deleting null does nothing, and leaves m_kit
        // null so that a later load can try the set-up afresh.
        ShutdownKit();
        return false;
    }
    kit->loader->SetRenderConfig(kit->renderConfig.Get());
    kit->glyphs = MakeGlyphCache(*kit->renderer);
    kit->loader->SetGlyphCache(kit->glyphs.Get());
    kit->loader->SetImageCreator(kit->imageCreator);
    kit->loader->SetTranslator(kit->translator);
    kit->loader->SetLog(kit->log);
    // The early reference only started the file's load; the loader reads it
    // again through the opener.
    m_defaultFontFile.Release();
    // Emptied after its release because FlashManager::Shutdown releases the same member again. A
    // handle left in place would give up Create's one reference twice.
    m_defaultFontFile = BlobRef();
    kit->loader->SetFontMap(kit->fontMap);
    kit->loader->SetFontLib(kit->fontLib);
    // Must follow the loader's settings above, because the font movie is itself made through this
    // loader, and must follow the creation of the font map, which it fills.
    SetUpFonts();
    // A font movie that did not load adds nothing to the library, and the kit still counts as
    // ready.
    if (kit->fontMovie)
        kit->fontLib->AddFontsFrom(kit->fontMovie.Get());
    m_kitReady = true;
    return true;
}

// Chooses between a configured mapping and the built-in fonts. The mapper stays null when there is
// no configuration or when the language's index is out of range, and either case takes the
// built-in path.
void FlashManager::SetUpFonts() {
    FlashKitState& kit = *m_kit;
    const FlashConfig* config = kit.config.Get();
    const FontMapper* mapper = nullptr;
    if (config != nullptr) {
        const int32_t language = FontLanguage();
        const uint32_t index = config->fontIndexMap[language];
        // With four mappings, index 3 picks the last one and is stored in kit.fontMapping, while
        // index 4 logs the warning and leaves it at -1. A negative map entry would turn into a
        // large unsigned number and fail here too.
        if (index < config->fontMapping.Count()) {
            mapper = &config->fontMapping[index];
            kit.fontMapping = int32_t(index);
        } else {
            Trace::Printf(TT_Gui, TL_Warning,
                          "Flash: '%s' gives language %d the font mapping %u of %u: the built-in fonts serve",
                          kFlashConfigName, language, index, config->fontMapping.Count());
        }
    }
    if (mapper == nullptr) {
        kit.fontMovie = flashkit::Ref<flashkit::MovieDef>::Adopt(LoadFontMovie(*kit.loader, kDefaultFontFile));
        for (const auto& font : kBuiltInFonts)
            kit.fontMap->Add(font[0], font[1], MFF_Normal, 1.0f);
        return;
    }
    kit.fontMovie = flashkit::Ref<flashkit::MovieDef>::Adopt(
        LoadFontMovie(*kit.loader, FlashFilePath(mapper->sharedFontFile.CStr()).CStr()));
    for (const auto& entry : mapper->fontMap) {
        const String& target = entry.value.Get<0>();
        // Either name can cause the refusal: 63 bytes pass, 64 do not. Only that pair is skipped,
        // and the rest of the map is still added.
        if (entry.key.Length() > kMaxFontName || target.Length() > kMaxFontName) {
            Trace::Printf(TT_Gui, TL_Warning, "Flash: font name longer than %zu bytes refused: '%.63s' -> '%.63s'",
                          kMaxFontName, entry.key.CStr(), target.CStr());
            continue;
        }
        kit.fontMap->Add(entry.key.CStr(), target.CStr(), uint32_t(entry.value.Get<1>()), 1.0f);
    }
}

// Called with FlashLock() held, by FlashManager::Shutdown and by InitKit when it fails. A second
// call finds m_kit null and does nothing.
void FlashManager::ShutdownKit() {
    if (m_kit == nullptr)
        return;
    for (FlashMovieInstance* movie : m_active)
        m_toFree.PushBack(movie);
    m_active.Clear();
    // Movies go while the loader, the handlers and the renderer still exist: DestroyMovie drops
    // their views and definitions, and SetCurrentMovie reaches the command handler through m_kit.
    FreeToFreeList();
    m_focus.Clear();
    // The loader and the font library hold the handlers and the font movie.
    delete m_kit->loader;
    m_kit->loader = nullptr;
    delete m_kit->fontLib;
    m_kit->fontLib = nullptr;
    delete m_kit->fontMap;
    m_kit->fontMap = nullptr;
    delete m_kit;
    m_kit = nullptr;
    m_kitReady = false;
    // Called once the kit's objects above are deleted, so that blocks still counted here are real
    // leftovers. They are only reported.
    const int64_t live = flashkit::Shutdown();
    if (live != 0)
        Trace::Printf(TT_Gui, TL_Warning, "Flash: %lld kit blocks outlived the kit", (long long)live);
}

}  // namespace Yx
