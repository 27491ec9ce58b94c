/*
 * Checks parsed description records and copies them into a movie definition, stopping at the first
 * error. The main description must be added first, then the imports, then Finish called once:
 * fields, widgets and bindings refer to variables, labels and widgets already stored, while images
 * and fonts may still come from an import. Images are therefore only noted by name while files are
 * added, and Finish makes them, turns the widgets' image names into indexes and settles the
 * fields' fonts. A failure can leave the definition partly filled, so the caller has to drop it.
 */
#include "platform/flash/movie_builder.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "platform/flash/kit_fonts.h"
#include "platform/flash/kit_text.h"
#include "platform/flash/movie_description.h"

namespace Yx::flashkit {
namespace {

// The largest widget coordinate or size (stage units).
constexpr float kMaxWidgetExtent = 1.0e6f;
// Images are at most this large when no renderer reports its limit.
constexpr uint32_t kDefaultMaxImageSide = 2048;

// Borrows the string's bytes: the view is good only while the string lives unchanged.
std::string_view View(const String& text) { return {text.CStr(), text.Length()}; }

bool Copy(KitString& out, const String& in, LoadError& error) {
    if (out.Assign(View(in)))
        return true;
    error.Set("out of memory");
    return false;
}

// T is deduced from both the list and the value, so only an rvalue compiles here: callers move
// their entry in and must not use it afterwards.
template <class T>
bool Append(KitArray<T>& list, T&& value, LoadError& error) {
    if (list.PushBack(std::move(value)))
        return true;
    error.Set("out of memory");
    return false;
}

// Called before a list is walked, so that an oversized description is refused before its entries
// are copied.
bool CheckCount(uint32_t count, const char* what, LoadError& error) {
    if (count <= kMaxListEntries)
        return true;
    error.Set("%u %s (at most %u)", count, what, kMaxListEntries);
    return false;
}

// Shown in error texts: at most 64 bytes of a name.
int Shown(const String& text) { return text.Length() < 64 ? int(text.Length()) : 64; }

// A linear search giving the index of the first match, or -1. Callers keep the index as a
// reference, so the lists searched this way may only grow at their end.
template <class T>
int32_t FindByName(const KitArray<T>& list, std::string_view name) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i].name == name)
            return int32_t(i);
    }
    return -1;
}

// The formats a field may show a variable with: a fixed list, chosen by
// name, so that no text of a description reaches a formatting function.
bool ParseFormat(std::string_view text, FieldFormat& format) {
    static constexpr struct {
        const char* name;
        FieldFormat format;
    } kFormats[] = {{"", FieldFormat::kPlain},       {"%d", FieldFormat::kInteger},    {"%.0f", FieldFormat::kFixed0},
                    {"%.1f", FieldFormat::kFixed1}, {"%.0f%%", FieldFormat::kPercent}, {"%s", FieldFormat::kString},
                    {"%u", FieldFormat::kCount},    {"%m:%s", FieldFormat::kClock}};
    // The whole text must match: "%.1f" is found, "%.2f" or "%d " is not, and an empty text means
    // plain.
    for (const auto& entry : kFormats) {
        if (text == entry.name) {
            format = entry.format;
            return true;
        }
    }
    return false;
}

// Turns the text of a declaration into its starting value. For undefined, null, array and object
// the text is not looked at; arrays and objects start empty. On false the value may already have
// been changed, so the caller has to discard it.
bool ParseInitial(const FlashMovieVariable& entry, Value& value, LoadError& error) {
    const std::string_view kind = View(entry.kind);
    const std::string_view text = View(entry.value);
    bool ok = true;
    if (kind == "undefined") {
        value.SetUndefined();
    } else if (kind == "null") {
        value.SetNull();
    } else if (kind == "boolean") {
        // An empty text counts as false; any other word, such as "yes", makes the declaration
        // fail.
        ok = text == "true" || text == "1" || text == "false" || text == "0" || text.empty();
        value.SetBool(text == "true" || text == "1");
    } else if (kind == "number") {
        char* end = nullptr;
        const double number = text.empty() ? 0.0 : std::strtod(entry.value.CStr(), &end);
        // The number must use up the whole text: for "12px" the conversion stops after 2 of 4
        // characters, so the value is refused. An empty text is 0 and skips this test.
        if (!text.empty() && end != entry.value.CStr() + text.size())
            ok = false;
        value.SetNumber(number);
    } else if (kind == "string") {
        if (!value.SetStringUtf8(text)) {
            error.Set("out of memory");
            return false;
        }
    } else if (kind == "array" || kind == "object") {
        if (!(kind == "array" ? value.SetArray() : value.SetObject())) {
            error.Set("out of memory");
            return false;
        }
    } else {
        error.Set("variable '%.*s' has the unknown kind '%.*s'", Shown(entry.path), entry.path.CStr(),
                  Shown(entry.kind), entry.kind.CStr());
        return false;
    }
    if (!ok)
        error.Set("variable '%.*s' has the value '%.*s', which is not a %.*s", Shown(entry.path), entry.path.CStr(),
                  Shown(entry.value), entry.value.CStr(), Shown(entry.kind), entry.kind.CStr());
    return ok;
}

// Event names are matched exactly, and event is left as it was when none fits.
bool ReadBindingEvent(const FlashMovieBinding& entry, BindingEvent& event, LoadError& error) {
    const std::string_view name = View(entry.event);
    if (name == "load")
        event = BindingEvent::kLoad;
    else if (name == "frame")
        event = BindingEvent::kFrame;
    else if (name == "label")
        event = BindingEvent::kLabel;
    else if (name == "key")
        event = BindingEvent::kKey;
    else if (name == "click")
        event = BindingEvent::kClick;
    else {
        error.Set("binding with the unknown event '%.*s'", Shown(entry.event), entry.event.CStr());
        return false;
    }
    return true;
}

// Infinities and NaN fail here, so a value that passes can be compared and added without spreading
// them.
bool IsFiniteExtent(float value) { return std::isfinite(value) && std::fabs(value) <= kMaxWidgetExtent; }

}  // namespace

// The first error stays: later calls return at once, so a caller further up cannot cover the
// original reason with a more general one. A text longer than the buffer is cut.
void LoadError::Set(const char* format, ...) {
    if (IsSet())
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // A format that yields nothing still leaves a visible text.
    if (text[0] == '\0')
        text[0] = '?';
}

// Makes the definition with the loader's settings but no content yet. Null means that memory ran
// out, and a half-made definition is released before returning.
MovieDef* MovieBuilder::NewDef(const char* fileName, const LoaderState& state) {
    MovieDef* def = new MovieDef;
    if (def == nullptr)
        return nullptr;
    const std::string_view name(fileName);
    size_t start = name.find_last_of("/\\");
    start = start == std::string_view::npos ? 0 : start + 1;
    // The base name runs from the last slash of either kind to the first dot after it. For
    // "ui/main.v2.dat" start is 3 and end is 7, giving "main"; starting the search there keeps
    // dots in directory names out of it.
    size_t end = name.find('.', start);
    end = end == std::string_view::npos ? name.size() : end;
    if (!def->m_fileName.Assign(name) || !def->m_baseName.Assign(name.substr(start, end - start))) {
        def->Release();
        return nullptr;
    }
    // Without a render configuration the definition keeps no renderer, and MakeImage then skips
    // the textures.
    if (state.renderConfig != nullptr) {
        def->m_renderer.Reset(state.renderConfig->GetRenderer());
        def->m_renderFlags = state.renderConfig->Flags();
    }
    def->m_translator = state.translator;
    def->m_log = state.log;
    def->m_glyphs.Reset(state.glyphs);
    return def;
}

// Shared by the movie information query, the main movie and its imports, so all three accept the
// same range. info is written only once every check has passed.
bool MovieBuilder::ReadInfo(const FlashMovieDescription& description, MovieInfo& info, LoadError& error) {
    const uint32_t width = description.stage.first;
    const uint32_t height = description.stage.second;
    if (width == 0 || height == 0 || width > kMaxStageSide || height > kMaxStageSide) {
        error.Set("stage of %u x %u (sides 1 to %u)", width, height, kMaxStageSide);
        return false;
    }
    if (description.frameCount > kMaxFrameCount) {
        error.Set("%u frames (at most %u)", description.frameCount, kMaxFrameCount);
        return false;
    }
    info.width = width;
    info.height = height;
    // As the movies of the engine always have: a rate that is not a positive
    // finite number is 30 a second, and a count of 0 is one frame.
    const float rate = description.frameRate;
    // Rates of 0, -5, NaN or infinity all end as the default rate.
    info.frameRate = std::isfinite(rate) && rate > 0.0f ? rate : kDefaultFrameRate;
    info.frameCount = description.frameCount == 0 ? 1 : description.frameCount;
    info.version = kDescriptionVersion;
    return true;
}

// Takes over everything a description holds. It has to run before AddImport, because entries of
// the main movie win over those of its imports by being there first.
bool MovieBuilder::AddMain(const FlashMovieDescription& description, LoadError& error) {
    if (!ReadInfo(description, m_def.m_info, error))
        return false;
    if (!CheckCount(description.fonts.Count(), "fonts", error) ||
        !CheckCount(description.imports.Count(), "imports", error))
        return false;
    for (const String& font : description.fonts) {
        KitString name;
        if (!Copy(name, font, error))
            return false;
        if (!Append(m_def.m_fonts, std::move(name), error))
            return false;
    }
    // The order matters, since each step looks up what earlier ones stored: labels need the frame
    // count, text fields and widgets need the variables, and bindings need the labels and widgets.
    return AddImages(description, true, error) && AddProvidedFonts(description, error) && AddFontFaces(description, error) &&
           AddLabels(description, error) && AddVariables(description, error) && AddTextFields(description, error) &&
           AddWidgets(description, error) && AddBindings(description, error);
}

// An import gives only images, provided fonts and font faces. Its stage and frame data must be
// valid but are then dropped, and its variables, fields, widgets, labels and bindings are not
// taken over.
bool MovieBuilder::AddImport(const FlashMovieDescription& description, LoadError& error) {
    MovieInfo info;
    return ReadInfo(description, info, error) && CheckCount(description.imports.Count(), "imports", error) &&
           AddImages(description, false, error) && AddProvidedFonts(description, error) &&
           AddFontFaces(description, error);
}

bool MovieBuilder::AddImages(const FlashMovieDescription& description, bool own, LoadError& error) {
    if (!CheckCount(description.images.Count(), "images", error))
        return false;
    // Marks where this file's images begin, to tell a name repeated within the file from one that
    // an earlier file brought.
    const uint32_t first = m_pendingImages.Count();
    for (const FlashMovieImage& entry : description.images) {
        if (entry.name.IsEmpty()) {
            error.Set("an image without a name");
            return false;
        }
        const int32_t known = FindByName(m_pendingImages, View(entry.name));
        if (known >= 0) {
            // With two images from the main movie, first is 2 for an import. Its image named like
            // number 0 is skipped, as the earlier one wins, but a new name it lists twice is found
            // at index 2 or later and fails.
            if (own || uint32_t(known) >= first) {
                error.Set("two images named '%.*s'", Shown(entry.name), entry.name.CStr());
                return false;
            }
            continue;  // an import's image of a name already known
        }
        // Only the specification is kept here; the size is checked and the image made in Finish,
        // once all files are read.
        PendingImage pending;
        pending.width = entry.width;
        pending.height = entry.height;
        pending.color = entry.color;
        if (!Copy(pending.name, entry.name, error) || !Copy(pending.file, entry.file, error))
            return false;
        if (!Append(m_pendingImages, std::move(pending), error))
            return false;
    }
    return true;
}

bool MovieBuilder::AddProvidedFonts(const FlashMovieDescription& description, LoadError& error) {
    if (!CheckCount(description.providedFonts.Count(), "provided fonts", error))
        return false;
    for (const String& font : description.providedFonts) {
        // Several files may provide the same font, so a repeated name is skipped and not an error,
        // as is an empty one.
        if (font.IsEmpty() || m_def.ProvidesFont(View(font)))
            continue;
        KitString name;
        if (!Copy(name, font, error))
            return false;
        if (!Append(m_def.m_providedFonts, std::move(name), error))
            return false;
    }
    return true;
}

bool MovieBuilder::AddFontFaces(const FlashMovieDescription& description, LoadError& error) {
    if (!CheckCount(description.fontFaces.Count(), "font faces", error))
        return false;
    for (const FlashMovieFontFace& entry : description.fontFaces) {
        // Tested before the lookup below, so a bad face number fails the load even for a font
        // whose face is already known.
        if (entry.face > 1) {
            error.Set("font '%.*s' has the face %u (0 or 1)", Shown(entry.name), entry.name.CStr(), entry.face);
            return false;
        }
        // The first entry for a font stays, so the main movie's choice comes before that of an
        // import.
        if (m_def.FaceOf(View(entry.name)) != nullptr)
            continue;
        FontFaceDef face;
        face.face = entry.face;
        face.bold = entry.bold;
        if (!Copy(face.name, entry.name, error) || !Append(m_def.m_fontFaces, std::move(face), error))
            return false;
    }
    return true;
}

bool MovieBuilder::AddLabels(const FlashMovieDescription& description, LoadError& error) {
    if (!CheckCount(description.labels.Count(), "labels", error))
        return false;
    for (const FlashMovieLabel& entry : description.labels) {
        // Names must be unique because bindings find their label by name.
        if (entry.name.IsEmpty() || m_def.FindLabel(View(entry.name)) >= 0) {
            error.Set("a label without a name, or two named '%.*s'", Shown(entry.name), entry.name.CStr());
            return false;
        }
        // Frames count from 0: with 10 frames, 9 is the last one allowed. The count was already
        // raised to at least 1 by ReadInfo, so frame 0 always exists.
        if (entry.frame >= m_def.m_info.frameCount) {
            error.Set("label '%.*s' at frame %u of %u", Shown(entry.name), entry.name.CStr(), entry.frame,
                      m_def.m_info.frameCount);
            return false;
        }
        LabelDef label;
        label.frame = entry.frame;
        if (!Copy(label.name, entry.name, error))
            return false;
        if (!Append(m_def.m_labels, std::move(label), error))
            return false;
    }
    return true;
}

// Stores the declarations in their order and proves on the way that together they can form a tree.
// Objects must be declared before the variables inside them.
bool MovieBuilder::AddVariables(const FlashMovieDescription& description, LoadError& error) {
    if (!CheckCount(description.variables.Count(), "variables", error))
        return false;
    // The declarations must make one tree: a trial tree finds paths that
    // run through a declared scalar.
    VariableTree trial;
    if (!trial.Init()) {
        error.Set("out of memory");
        return false;
    }
    for (const FlashMovieVariable& entry : description.variables) {
        VariablePath path;
        if (!path.Parse(View(entry.path))) {
            error.Set("variable path '%.*s' is not valid", Shown(entry.path), entry.path.CStr());
            return false;
        }
        // Compares the spelling only. The same variable written once as "a" and once as "_root.a"
        // passes here and is caught by the trial tree, where both lead to one node.
        if (IsDeclared(View(entry.path))) {
            error.Set("variable '%.*s' is declared twice", Shown(entry.path), entry.path.CStr());
            return false;
        }
        VariableDef variable;
        variable.readOnly = entry.readOnly;
        if (!ParseInitial(entry, variable.initial, error) || !Copy(variable.path, entry.path, error))
            return false;
        bool created = false;
        VarNode* node = trial.FindOrCreate(path, &created);
        // A fresh node is undefined. After a number "a", the path "a.b" gives null, as a is no
        // object; after "a.b", a later "a" is found holding an object and is refused, even when it
        // is declared as one.
        if (node == nullptr || !node->value.IsUndefined()) {
            error.Set("variable '%.*s' runs through another variable, or is declared after one inside it",
                      Shown(entry.path), entry.path.CStr());
            return false;
        }
        // Later paths may run through this one only when it holds an object.
        if (variable.initial.GetKind() == Value::Kind::kObject) {
            if (!node->value.SetObject()) {
                error.Set("out of memory");
                return false;
            }
        } else {
            // Stands for every kind but object, also undefined and null: left as those, the node
            // would be turned into an object by a later path through it, and the conflict would go
            // unnoticed.
            node->value.SetBool(false);
        }
        if (!Append(m_def.m_variables, std::move(variable), error))
            return false;
    }
    return true;
}

// An exact comparison of the text, so fields and widgets must name a variable just as its
// declaration spells it: "_root.a" does not find "a".
bool MovieBuilder::IsDeclared(std::string_view path) const {
    for (const VariableDef& variable : m_def.m_variables) {
        if (variable.path == path)
            return true;
    }
    return false;
}

// Stores each field with its layout, names and text. The font is kept by name only, since Finish
// looks it up after the imports have added theirs.
bool MovieBuilder::AddTextFields(const FlashMovieDescription& description, LoadError& error) {
    if (!CheckCount(description.textFields.Count(), "text fields", error))
        return false;
    for (const FlashMovieTextField& entry : description.textFields) {
        if (entry.name.IsEmpty() || FindByName(m_def.m_textFields, View(entry.name)) >= 0) {
            error.Set("a text field without a name, or two named '%.*s'", Shown(entry.name), entry.name.CStr());
            return false;
        }
        // An empty variable is allowed: such a field names none and has just its own text.
        if (!entry.variable.IsEmpty() && !IsDeclared(View(entry.variable))) {
            error.Set("text field '%.*s' shows the undeclared variable '%.*s'", Shown(entry.name), entry.name.CStr(),
                      Shown(entry.variable), entry.variable.CStr());
            return false;
        }
        TextFieldDef field;
        if (!ReadFieldLayout(entry, field, error))
            return false;
        if (!Copy(field.name, entry.name, error) || !Copy(field.fontName, entry.font, error) ||
            !Copy(field.variable, entry.variable, error))
            return false;
        if (!Utf8To16(View(entry.text), field.text)) {
            error.Set("out of memory");
            return false;
        }
        if (!Append(m_def.m_textFields, std::move(field), error))
            return false;
    }
    return true;
}

// Checks and copies the box, look and repeat settings of a field. The variables must already be
// stored, as every path a repeat follows is looked up among them.
bool MovieBuilder::ReadFieldLayout(const FlashMovieTextField& entry, TextFieldDef& field, LoadError& error) {
    // The outline test is written as a negated range so that NaN, for which both comparisons are
    // false, is refused too. A width or height of 0 is allowed.
    if (!IsFiniteExtent(entry.x) || !IsFiniteExtent(entry.y) || !IsFiniteExtent(entry.width) ||
        !IsFiniteExtent(entry.height) || entry.width < 0.0f || entry.height < 0.0f || !std::isfinite(entry.size) ||
        entry.size < 1.0f || entry.size > 1024.0f || !(entry.outlineWidth >= 0.0f && entry.outlineWidth <= 8.0f)) {
        error.Set("text field '%.*s' has a box, size or outline width out of range", Shown(entry.name),
                  entry.name.CStr());
        return false;
    }
    const std::string_view align = View(entry.align);
    if (align != "left" && align != "centre" && align != "right") {
        error.Set("text field '%.*s' has the unknown alignment '%.*s'", Shown(entry.name), entry.name.CStr(),
                  Shown(entry.align), entry.align.CStr());
        return false;
    }
    if (!ParseFormat(View(entry.format), field.format)) {
        error.Set("text field '%.*s' has the unknown format '%.*s'", Shown(entry.name), entry.name.CStr(),
                  Shown(entry.format), entry.format.CStr());
        return false;
    }
    field.x = entry.x;
    field.y = entry.y;
    field.width = entry.width;
    field.height = entry.height;
    field.color = entry.color;
    field.size = entry.size;
    // Only three names got past the check above, so whatever is neither "centre" nor "right" is
    // "left".
    field.align = align == "centre" ? TextAlign::kCentre : align == "right" ? TextAlign::kRight : TextAlign::kLeft;
    field.wrap = entry.wrap;
    field.outline = entry.outline;
    // An outline value of 0 forces the width to 0, whatever the description gives.
    field.outlineWidth = entry.outline != 0 ? entry.outlineWidth : 0.0f;
    bool follows = false;
    for (const String* path : {&entry.repeatX, &entry.repeatY, &entry.repeatVisible, &entry.repeatCount}) {
        if (path->IsEmpty())
            continue;
        if (!IsDeclared(View(*path))) {
            error.Set("text field '%.*s' follows the undeclared variable '%.*s'", Shown(entry.name), entry.name.CStr(),
                      Shown(*path), path->CStr());
            return false;
        }
        follows = true;
    }
    if (!IsFiniteExtent(entry.repeatStepX) || !IsFiniteExtent(entry.repeatStepY)) {
        error.Set("text field '%.*s' has a repeat step out of range", Shown(entry.name), entry.name.CStr());
        return false;
    }
    // A field counts as repeated when either step is nonzero or when it follows at least one
    // repeat variable, even with both steps 0.
    field.repeated = entry.repeatStepX != 0.0f || entry.repeatStepY != 0.0f || follows;
    field.repeatStepX = entry.repeatStepX;
    field.repeatStepY = entry.repeatStepY;
    return Copy(field.repeatX, entry.repeatX, error) && Copy(field.repeatY, entry.repeatY, error) &&
           Copy(field.repeatVisible, entry.repeatVisible, error) && Copy(field.repeatCount, entry.repeatCount, error);
}

// Fills the bar and repeat part of a widget. All paths are checked before anything is copied, and
// an empty path means that the setting follows no variable.
bool MovieBuilder::ReadWidgetBindings(const FlashMovieWidget& entry, WidgetDef& widget, LoadError& error) {
    for (const String* path : {&entry.barVariable, &entry.barMaxVariable, &entry.repeatX, &entry.repeatY,
                               &entry.repeatVisible, &entry.repeatCount}) {
        if (!path->IsEmpty() && !IsDeclared(View(*path))) {
            error.Set("widget '%.*s' follows the undeclared variable '%.*s'", Shown(entry.name), entry.name.CStr(),
                      Shown(*path), path->CStr());
            return false;
        }
    }
    // The range matters only with a bar variable. Its ends must differ but may come in either
    // order: 0 to 100 and 100 to 0 pass, 5 to 5 does not.
    if (!entry.barVariable.IsEmpty() &&
        !(IsFiniteExtent(entry.barMin) && IsFiniteExtent(entry.barMax) && entry.barMax != entry.barMin)) {
        error.Set("widget '%.*s' has an empty or unbounded bar range", Shown(entry.name), entry.name.CStr());
        return false;
    }
    if (!IsFiniteExtent(entry.repeatStepX) || !IsFiniteExtent(entry.repeatStepY)) {
        error.Set("widget '%.*s' has a repeat step out of range", Shown(entry.name), entry.name.CStr());
        return false;
    }
    widget.barMin = entry.barMin;
    widget.barMax = entry.barMax;
    widget.repeatStepX = entry.repeatStepX;
    widget.repeatStepY = entry.repeatStepY;
    return Copy(widget.barVariable, entry.barVariable, error) &&
           Copy(widget.barMaxVariable, entry.barMaxVariable, error) && Copy(widget.repeatX, entry.repeatX, error) &&
           Copy(widget.repeatY, entry.repeatY, error) && Copy(widget.repeatVisible, entry.repeatVisible, error) &&
           Copy(widget.repeatCount, entry.repeatCount, error);
}

// Stores the widgets in the order of the description; their indexes are what click bindings and
// the pending image references hold.
bool MovieBuilder::AddWidgets(const FlashMovieDescription& description, LoadError& error) {
    if (!CheckCount(description.widgets.Count(), "widgets", error))
        return false;
    for (const FlashMovieWidget& entry : description.widgets) {
        if (entry.name.IsEmpty() || FindByName(m_def.m_widgets, View(entry.name)) >= 0) {
            error.Set("a widget without a name, or two named '%.*s'", Shown(entry.name), entry.name.CStr());
            return false;
        }
        const std::string_view kind = View(entry.kind);
        if (kind != "rectangle" && kind != "image") {
            error.Set("widget '%.*s' has the unknown kind '%.*s'", Shown(entry.name), entry.name.CStr(),
                      Shown(entry.kind), entry.kind.CStr());
            return false;
        }
        if (!IsFiniteExtent(entry.x) || !IsFiniteExtent(entry.y) || !IsFiniteExtent(entry.width) ||
            !IsFiniteExtent(entry.height) || entry.width < 0.0f || entry.height < 0.0f) {
            error.Set("widget '%.*s' has a position or size out of range", Shown(entry.name), entry.name.CStr());
            return false;
        }
        if (!entry.variable.IsEmpty() && !IsDeclared(View(entry.variable))) {
            error.Set("widget '%.*s' is shown by the undeclared variable '%.*s'", Shown(entry.name), entry.name.CStr(),
                      Shown(entry.variable), entry.variable.CStr());
            return false;
        }
        WidgetDef widget;
        widget.kind = kind == "image" ? WidgetKind::kImage : WidgetKind::kRectangle;
        widget.x = entry.x;
        widget.y = entry.y;
        widget.width = entry.width;
        widget.height = entry.height;
        widget.color = entry.color;
        if (!Copy(widget.name, entry.name, error) || !Copy(widget.variable, entry.variable, error))
            return false;
        if (!ReadWidgetBindings(entry, widget, error))
            return false;
        if (widget.kind == WidgetKind::kImage) {
            WidgetImage image;
            // The count is the index this widget gets when it is appended below, so nothing may be
            // added to the list in between. The name is resolved in Finish because the image may
            // come from an import not read yet.
            image.widget = m_def.m_widgets.Count();
            if (!Copy(image.image, entry.image, error))
                return false;
            if (!Append(m_widgetImages, std::move(image), error))
                return false;
        }
        if (!Append(m_def.m_widgets, std::move(widget), error))
            return false;
    }
    return true;
}

// Turns each binding's label or widget name into an index, so it has to run after both lists are
// complete.
bool MovieBuilder::AddBindings(const FlashMovieDescription& description, LoadError& error) {
    if (!CheckCount(description.bindings.Count(), "bindings", error))
        return false;
    for (const FlashMovieBinding& entry : description.bindings) {
        BindingDef binding;
        if (!ReadBindingEvent(entry, binding.event, error))
            return false;
        binding.key = entry.key;
        binding.userEvent = entry.userEvent;
        // What target means depends on the event: an index of a label here, of a widget for a
        // click. The other events leave it at its initial value.
        if (binding.event == BindingEvent::kLabel) {
            binding.target = m_def.FindLabel(View(entry.label));
            if (binding.target < 0) {
                error.Set("binding of the unknown label '%.*s'", Shown(entry.label), entry.label.CStr());
                return false;
            }
        } else if (binding.event == BindingEvent::kClick) {
            binding.target = FindByName(m_def.m_widgets, View(entry.widget));
            if (binding.target < 0) {
                error.Set("binding of the unknown widget '%.*s'", Shown(entry.widget), entry.widget.CStr());
                return false;
            }
        }
        if (entry.commands.Count() > kMaxBindingCommands) {
            error.Set("a binding of %u commands (at most %u)", entry.commands.Count(), kMaxBindingCommands);
            return false;
        }
        for (const Pair<String, String>& entryCommand : entry.commands) {
            // The argument, unlike the name, may be empty.
            if (entryCommand.first.IsEmpty()) {
                error.Set("a binding command without a name");
                return false;
            }
            CommandDef command;
            if (!Copy(command.command, entryCommand.first, error) ||
                !Copy(command.argument, entryCommand.second, error))
                return false;
            if (!Append(binding.commands, std::move(command), error))
                return false;
        }
        if (!Append(m_def.m_bindings, std::move(binding), error))
            return false;
    }
    return true;
}

// Does what needs the full set of files: makes the images, then links widgets to them and fields
// to their fonts. It uses the renderer and the image creator, so it runs on the thread that asked
// for the movie.
bool MovieBuilder::Finish(LoadError& error) {
    uint32_t maxSide = kDefaultMaxImageSide;
    if (Renderer* renderer = m_def.GetRenderer()) {
        RenderCaps caps;
        renderer->GetCaps(caps);
        // A renderer that reports 0 gives no limit, so the default of 2048 stays.
        if (caps.maxTextureSize != 0)
            maxSide = caps.maxTextureSize;
    }
    // Room for all images is taken at once, so that the append at the end of MakeImage needs no
    // memory.
    if (!m_def.m_images.Reserve(m_pendingImages.Count())) {
        error.Set("out of memory");
        return false;
    }
    for (const PendingImage& pending : m_pendingImages) {
        if (!MakeImage(pending, maxSide, error))
            return false;
    }
    for (const WidgetImage& image : m_widgetImages) {
        // Images were made in the order of their specifications.
        const int32_t index = FindByName(m_pendingImages, image.image.View());
        if (index < 0) {
            const KitString& name = m_def.m_widgets[image.widget].name;
            error.Set("widget '%s' shows the unknown image '%.64s'", name.CStr(), image.image.CStr());
            return false;
        }
        m_def.m_widgets[image.widget].image = index;
    }
    for (TextFieldDef& field : m_def.m_textFields) {
        FieldFont& font = field.font;
        std::string_view target = field.fontName.View();
        // The map may replace the font's name and set its style and scale; the lookups below then
        // use the new name. A font it does not list keeps its own name and the initial style and
        // scale.
        if (const FontMapEntry* mapped = m_state.fontMap != nullptr ? m_state.fontMap->Find(target) : nullptr) {
            target = mapped->target.View();
            font.style = mapped->style;
            font.scale = mapped->scale;
        }
        if (!font.name.Assign(target)) {
            error.Set("out of memory");
            return false;
        }
        // The movie itself is asked first, which includes the fonts its imports provide, and the
        // font library only after that.
        const MovieDef* provider = m_def.ProvidesFont(target) ? &m_def
                                   : m_state.fontLib != nullptr ? m_state.fontLib->FindFont(target)
                                                                : nullptr;
        font.found = provider != nullptr;
        const FontFaceDef* face = provider != nullptr ? provider->FaceOf(target) : nullptr;
        // A provider without a face entry for the font means face 0.
        font.face = face != nullptr ? face->face : 0;
        // Either source is enough: the provider's face entry or a bold style from the font map.
        font.bold = (face != nullptr && face->bold) || font.style == kFontBold || font.style == kFontBoldItalic;
        // A missing font does not fail the load; it is only reported to the glyph cache, and a
        // field without a font name is not reported.
        if (!font.found && !target.empty() && m_state.glyphs != nullptr)
            m_state.glyphs->MissingFont(target);
    }
    return true;
}

// Makes one image, gives it a texture where there is a renderer, and appends it under its name. It
// relies on Finish having reserved the list.
bool MovieBuilder::MakeImage(const PendingImage& pending, uint32_t maxSide, LoadError& error) {
    // Sides compared one by one: their product is never formed in 32 bits.
    if (pending.width == 0 || pending.height == 0 || pending.width > maxSide || pending.height > maxSide) {
        error.Set("image '%.64s' of %u x %u (sides 1 to %u)", pending.name.CStr(), pending.width, pending.height, maxSide);
        return false;
    }
    Ref<Image> image;
    if (!pending.file.IsEmpty() && m_state.imageCreator != nullptr) {
        ImageRequest request;
        // The request borrows its texts from the specification and the definition, which both
        // outlive the call.
        request.kind = kImageFromFile;
        request.path = pending.file.CStr();
        request.nameText = m_def.m_baseName.CStr();
        request.width = pending.width;
        request.height = pending.height;
        request.color = pending.color;
        image = Ref<Image>::Adopt(m_state.imageCreator->CreateImage(request));
    }
    // Reached without a file name, without an image creator, or when the creator gave nothing: a
    // plain image of the given size and colour takes its place, so a file that cannot be had does
    // not stop the movie.
    if (!image)
        image = Ref<Image>::Adopt(Image::CreateSolid(pending.width, pending.height, pending.color));
    if (!image) {
        error.Set("out of memory making image '%.64s'", pending.name.CStr());
        return false;
    }
    Renderer* renderer = m_def.GetRenderer();
    // An image that already comes with a texture keeps it. For the others a texture that cannot be
    // made fails the load, whereas without a renderer none is needed.
    if (image->GetTexture() == nullptr && renderer != nullptr) {
        Ref<Texture> texture = Ref<Texture>::Adopt(renderer->CreateTexture());
        if (!texture || !texture->InitFromImage(*image)) {
            error.Set("no texture for image '%.64s'", pending.name.CStr());
            return false;
        }
        image->SetTexture(texture.Get());
    }
    Ref<ImageResource> resource = Ref<ImageResource>::Adopt(new ImageResource);
    if (!resource || !resource->m_name.Assign(pending.name.View())) {
        error.Set("out of memory");
        return false;
    }
    resource->m_image = std::move(image);
    return m_def.m_images.PushBack(std::move(resource));  // reserved: cannot fail
}

}  // namespace Yx::flashkit
