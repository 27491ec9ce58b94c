// MovieDef: a loaded movie description with its images and fonts, from
// which views are made; and its resources (images by name).
//
// Ownership: reference counted (the loader answers one reference; views,
// font libraries and the program hold more). A definition does not change
// after loading except for the textures its image resources show and the
// handlers set on it. Used under the program's lock; its count may drop on
// any thread.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/flash/glyph_cache.h"
#include "platform/flash/kit_array.h"
#include "platform/flash/kit_handlers.h"
#include "platform/flash/kit_image.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"
#include "platform/flash/kit_value.h"

namespace Yx::flashkit {

class MovieBuilder;
class MovieView;

// What GetMovieInfo answers and a definition keeps.
struct MovieInfo {
    uint32_t width = 0;  // stage, in stage units
    uint32_t height = 0;
    float frameRate = 0.0f;  // frames per second
    uint32_t frameCount = 0;
    uint32_t version = 0;  // the description format's version
};

// Resource type codes: image resources lie in [256, 511].
inline constexpr uint32_t kResourceImage = 256;
constexpr bool IsImageResource(uint32_t type) { return type >= 256 && type <= 511; }

class Resource : public RefCounted, public KitObject {
public:
    uint32_t TypeCode() const { return m_type; }
    std::string_view Name() const { return m_name.View(); }

protected:
    explicit Resource(uint32_t type) : m_type(type) {}

private:
    friend class MovieBuilder;
    uint32_t m_type;
    KitString m_name;
};

// An image of the movie. Widgets showing it draw the texture it shows: its
// own image's, or another one it was made to show.
class ImageResource final : public Resource {
public:
    ImageResource() : Resource(kResourceImage) {}

    Image* GetImage() const { return m_image.Get(); }
    uint32_t Width() const { return m_image ? m_image->Width() : 0; }
    uint32_t Height() const { return m_image ? m_image->Height() : 0; }
    Texture* ShownTexture() const { return m_shown ? m_shown.Get() : (m_image ? m_image->GetTexture() : nullptr); }
    // Shows texture (a reference is held) in place of the image's own; null
    // shows the image's own again.
    void ShowTexture(Texture* texture) { m_shown.Reset(texture); }
    void ShowOwnTexture() { m_shown.Reset(); }
    bool ShowsOwnTexture() const { return !m_shown; }

private:
    friend class MovieBuilder;
    Ref<Image> m_image;
    Ref<Texture> m_shown;
};

// ---- The checked content of a description (movie_builder.h makes it).
struct LabelDef {
    KitString name;
    uint32_t frame = 0;
};

struct VariableDef {
    KitString path;
    Value initial;
    bool readOnly = false;
};

// A text field's font after the font map and library.
struct FieldFont {
    KitString name;  // the font that serves it (the map's target, else the movie's name)
    uint8_t style = 0;
    float scale = 1.0f;
    // Provided by this movie, its imports or the loader's font library.
    bool found = false;
    // The atlas face of the provider's record (0 without one), bold from
    // the provider or the map's style.
    uint32_t face = 0;
    bool bold = false;
};

// A provided font's atlas face.
struct FontFaceDef {
    KitString name;
    uint32_t face = 0;
    bool bold = false;
};

// How a field shows a variable's value.
enum class FieldFormat : uint8_t { kPlain, kInteger, kFixed0, kFixed1, kPercent, kString, kCount, kClock };

struct TextFieldDef {
    KitString name;
    KitString16 text;
    KitString fontName;
    FieldFont font;
    KitString variable;  // empty: none
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    uint32_t color = 0xFFFFFFFFu;
    float size = 20.0f;
    TextAlign align = TextAlign::kLeft;
    bool wrap = false;
    FieldFormat format = FieldFormat::kPlain;
    // The ring drawn under the glyphs (0: none) and its width.
    uint32_t outline = 0;
    float outlineWidth = 0.0f;
    // Copies over the variable's and the repeat arrays when repeated.
    bool repeated = false;
    KitString repeatX, repeatY;  // empty: no offsets
    KitString repeatVisible;     // empty: every copy shows
    KitString repeatCount;       // empty: no cap
    float repeatStepX = 0.0f, repeatStepY = 0.0f;
};

enum class WidgetKind : uint8_t { kRectangle, kImage };

struct WidgetDef {
    KitString name;
    WidgetKind kind = WidgetKind::kRectangle;
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    uint32_t color = 0;
    int32_t image = -1;  // index of the image resource
    KitString variable;  // empty: always shown
    KitString barVariable;  // empty: no bar
    float barMin = 0.0f, barMax = 1.0f;
    KitString barMaxVariable;                   // empty: barMax is the top
    KitString repeatX, repeatY, repeatVisible;  // all empty: no repeats
    KitString repeatCount;  // empty: no cap
    float repeatStepX = 0.0f, repeatStepY = 0.0f;  // copy k moved k steps
};

struct CommandDef {
    KitString command;
    KitString argument;
};

enum class BindingEvent : uint8_t { kLoad, kFrame, kLabel, kKey, kClick };

struct BindingDef {
    BindingEvent event = BindingEvent::kLoad;
    int32_t target = -1;  // the label or widget index
    uint32_t key = 0;
    uint32_t userEvent = 0;
    KitArray<CommandDef> commands;
};

class MovieDef final : public RefCounted, public KitObject {
public:
    ~MovieDef() override;

    const MovieInfo& Info() const { return m_info; }
    // The name the loader was asked for.
    const char* FileName() const { return m_fileName.CStr(); }

    // The handlers of this definition's views (borrowed; null: none).
    void SetCommandHandler(CommandHandler* handler) { m_commandHandler = handler; }
    CommandHandler* GetCommandHandler() const { return m_commandHandler; }
    void SetUserEventHandler(UserEventHandler* handler) { m_userEventHandler = handler; }
    UserEventHandler* GetUserEventHandler() const { return m_userEventHandler; }

    // A view with one reference for the caller, or null (logged).
    MovieView* CreateView();

    // The resource of that name (images, this movie's and its imports'),
    // valid while the definition lives; null when there is none.
    Resource* GetResource(std::string_view name) const;

    // The fonts this movie and its imports provide.
    uint32_t ProvidedFontCount() const { return m_providedFonts.Count(); }
    std::string_view ProvidedFont(uint32_t index) const { return m_providedFonts[index].View(); }
    bool ProvidesFont(std::string_view name) const;
    // The atlas face record of a font this movie provides, or null.
    const FontFaceDef* FaceOf(std::string_view name) const;
    // The kit's glyph cache text draws with (null: text is not drawn).
    GlyphCache* Glyphs() const { return m_glyphs.Get(); }
    // The resolved font of a text field, or null for an unknown field.
    const FieldFont* FieldFontOf(std::string_view field) const;

    // ---- The content views are made from.
    Renderer* GetRenderer() const { return m_renderer.Get(); }
    uint32_t RenderFlags() const { return m_renderFlags; }
    Translator* GetTranslator() const { return m_translator; }
    Log* GetLog() const { return m_log; }
    const KitArray<LabelDef>& Labels() const { return m_labels; }
    const KitArray<VariableDef>& Variables() const { return m_variables; }
    const KitArray<TextFieldDef>& TextFields() const { return m_textFields; }
    const KitArray<WidgetDef>& Widgets() const { return m_widgets; }
    const KitArray<BindingDef>& Bindings() const { return m_bindings; }
    ImageResource* ImageAt(uint32_t index) const { return m_images[index].Get(); }
    uint32_t ImageCount() const { return m_images.Count(); }
    int32_t FindLabel(std::string_view name) const;

private:
    friend class MovieBuilder;
    MovieDef() = default;

    MovieInfo m_info;
    KitString m_fileName;
    // The file name without folders and extension.
    KitString m_baseName;
    Ref<Renderer> m_renderer;
    uint32_t m_renderFlags = 0;
    Translator* m_translator = nullptr;
    Log* m_log = nullptr;
    CommandHandler* m_commandHandler = nullptr;
    UserEventHandler* m_userEventHandler = nullptr;

    KitArray<LabelDef> m_labels;
    KitArray<Ref<ImageResource>> m_images;
    KitArray<VariableDef> m_variables;
    KitArray<KitString> m_fonts;
    KitArray<KitString> m_providedFonts;
    KitArray<FontFaceDef> m_fontFaces;
    Ref<GlyphCache> m_glyphs;
    KitArray<TextFieldDef> m_textFields;
    KitArray<WidgetDef> m_widgets;
    KitArray<BindingDef> m_bindings;
};

}  // namespace Yx::flashkit
