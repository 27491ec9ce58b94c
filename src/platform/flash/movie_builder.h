// MovieBuilder: checks movie descriptions and turns them into a definition.
// The loader reads the movie's file and its imports (on its loader thread)
// and hands each description here; Finish then makes the images and their
// textures and resolves the fonts on the thread that asked for the movie.
//
// Descriptions are untrusted: every count, size, name and reference is
// checked, and the first fault becomes the load's one error text.
#pragma once
#include <cstdint>

#include "core/trace.h"  // YX_PRINTF_FORMAT
#include "platform/flash/kit_array.h"
#include "platform/flash/movie_def.h"

namespace Yx::flashkit {

class FileOpener;
class FontLib;
class FontMap;
class GlyphCache;
class ImageCreator;
class Log;
class RenderConfig;
class Translator;
struct FlashMovieDescription;
struct FlashMovieTextField;
struct FlashMovieWidget;

// What a loader was given.
struct LoaderState {
    FileOpener* opener = nullptr;
    RenderConfig* renderConfig = nullptr;
    Translator* translator = nullptr;
    ImageCreator* imageCreator = nullptr;
    Log* log = nullptr;
    FontMap* fontMap = nullptr;
    FontLib* fontLib = nullptr;
    GlyphCache* glyphs = nullptr;
};

// The first fault of a load, in a fixed buffer (reporting must not need
// memory).
struct LoadError {
    char text[256] = {};
    // Keeps the first text set.
    void Set(const char* format, ...) YX_PRINTF_FORMAT(2, 3);
    bool IsSet() const { return text[0] != '\0'; }
};

// Limits on descriptions.
inline constexpr uint32_t kMaxListEntries = 4096;
inline constexpr uint32_t kMaxBindingCommands = 32;
inline constexpr uint32_t kMaxFrameCount = 65535;
inline constexpr uint32_t kMaxStageSide = 16384;
inline constexpr float kDefaultFrameRate = 30.0f;
// The description format's version, which GetMovieInfo answers.
inline constexpr uint32_t kDescriptionVersion = 1;

class MovieBuilder {
public:
    // A fresh definition for the file, or null when memory runs out.
    static MovieDef* NewDef(const char* fileName, const LoaderState& state);
    // The header values of a description, checked.
    static bool ReadInfo(const FlashMovieDescription& description, MovieInfo& info, LoadError& error);

    MovieBuilder(MovieDef& def, const LoaderState& state) : m_def(def), m_state(state) {}

    // Everything of the movie's own description.
    bool AddMain(const FlashMovieDescription& description, LoadError& error);
    // The images and provided fonts of an import (the first image of a name
    // wins).
    bool AddImport(const FlashMovieDescription& description, LoadError& error);
    // Makes the images and their textures, checks the widgets' images and
    // resolves the text fields' fonts.
    bool Finish(LoadError& error);

private:
    struct PendingImage {
        KitString name;
        KitString file;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t color = 0;
    };
    // Widgets name their image until Finish finds it.
    struct WidgetImage {
        uint32_t widget = 0;
        KitString image;
    };

    bool AddImages(const FlashMovieDescription& description, bool own, LoadError& error);
    bool AddProvidedFonts(const FlashMovieDescription& description, LoadError& error);
    bool AddFontFaces(const FlashMovieDescription& description, LoadError& error);
    bool ReadFieldLayout(const FlashMovieTextField& entry, TextFieldDef& field, LoadError& error);
    bool ReadWidgetBindings(const FlashMovieWidget& entry, WidgetDef& widget, LoadError& error);
    bool AddLabels(const FlashMovieDescription& description, LoadError& error);
    bool AddVariables(const FlashMovieDescription& description, LoadError& error);
    bool AddTextFields(const FlashMovieDescription& description, LoadError& error);
    bool AddWidgets(const FlashMovieDescription& description, LoadError& error);
    bool AddBindings(const FlashMovieDescription& description, LoadError& error);
    bool MakeImage(const PendingImage& pending, uint32_t maxSide, LoadError& error);
    bool IsDeclared(std::string_view path) const;

    MovieDef& m_def;
    const LoaderState& m_state;
    KitArray<PendingImage> m_pendingImages;
    KitArray<WidgetImage> m_widgetImages;
};

}  // namespace Yx::flashkit
