// Loader: reads movie descriptions through the program's file opener and
// makes their definitions.
//
// CreateMovie reads the movie's file and its imports on one loader thread
// of the kit (joined before it returns, so the opener is called off the
// calling thread), then, on the calling thread, makes every image (asking
// the image creator for those loaded from a file) and its texture through
// the configured renderer; a caller whose renderer needs a device holds it
// around the call. A failure answers null with one log line naming the file
// and the reason.
//
// Ownership: the program makes the loader (new, through the kit's allocator)
// and deletes it; the opener, translator, image creator, log, font map and
// font library are borrowed and must outlive it; the render configuration
// is referenced. Called by one thread at a time.
#pragma once
#include <cstdint>

#include "platform/flash/kit_memory.h"
#include "platform/flash/movie_builder.h"
#include "platform/flash/movie_def.h"

namespace Yx::flashkit {

class Loader final : public KitObject {
public:
    // Imports chain at most this deep below the movie.
    static constexpr uint32_t kMaxImportDepth = 4;
    // A movie reads at most this many files, imports included.
    static constexpr uint32_t kMaxFiles = 64;
    // A description file is at most this large (bytes).
    static constexpr int64_t kMaxFileBytes = 4 << 20;

    explicit Loader(FileOpener& opener);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // Referenced; null draws nothing and makes no textures.
    void SetRenderConfig(RenderConfig* config);
    void SetTranslator(Translator* translator) { m_state.translator = translator; }
    void SetImageCreator(ImageCreator* creator) { m_state.imageCreator = creator; }
    void SetLog(Log* log) { m_state.log = log; }
    void SetFontMap(FontMap* map) { m_state.fontMap = map; }
    void SetFontLib(FontLib* library) { m_state.fontLib = library; }
    // Text fields draw with cache (borrowed; null: text is not drawn).
    void SetGlyphCache(GlyphCache* cache) { m_state.glyphs = cache; }
    RenderConfig* GetRenderConfig() const { return m_state.renderConfig; }
    Log* GetLog() const { return m_state.log; }

    // The stage size, frame rate, frame count and format version of the
    // movie's description (read on the calling thread); false (logged) when
    // it cannot be read.
    bool GetMovieInfo(const char* name, MovieInfo& info);
    // The definition with one reference for the caller, or null (logged).
    MovieDef* CreateMovie(const char* name);

private:
    LoaderState m_state;
};

}  // namespace Yx::flashkit
