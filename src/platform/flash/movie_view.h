// MovieView: one playing instance of a movie definition: its variables, its
// frame counter and labels, the text its fields show, and its widgets,
// which it displays into the definition's renderer.
//
// Bindings of the description raise their commands on the definition's
// command handler synchronously, inside Advance, HandleEvent (or the test
// call FireCommand), never later; the view holds a reference on itself
// meanwhile, so a handler may release the caller's reference.
//
// Ownership: reference counted (CreateView answers one reference). Threads:
// one at a time, under the program's lock; the count may drop on any thread.
#pragma once
#include <cstdint>
#include <string_view>

#include "platform/flash/kit_array.h"
#include "platform/flash/kit_handlers.h"
#include "platform/flash/kit_memory.h"
#include "platform/flash/kit_ref.h"
#include "platform/flash/kit_renderer.h"
#include "platform/flash/kit_value.h"

namespace Yx::flashkit {

class MovieDef;

// One entry of a view's event log.
struct EventRecord {
    enum class Kind : uint8_t { kEvent, kCommand, kUserEvent };
    EventRecord() {
        command.SetDebugTag(kDebugTagEventLog);
        argument.SetDebugTag(kDebugTagEventLog);
    }
    Kind kind = Kind::kEvent;
    Event event;             // kEvent
    KitString command;       // kCommand
    KitString argument;      // kCommand
    uint32_t userEvent = 0;  // kUserEvent
};

class MovieView final : public RefCounted, public KitObject {
public:
    // Arrays grow to at most this many elements.
    static constexpr uint32_t kMaxArrayElements = 65536;
    // The event log and the list of undeclared writes keep at most this many
    // entries (the oldest go first).
    static constexpr uint32_t kMaxLogEntries = 1024;

    ~MovieView() override;

    MovieDef* GetDef() const { return m_def.Get(); }

    // ---- How it is shown.
    // alpha in [0, 1] sets the alpha of the background colour.
    void SetBackgroundAlpha(float alpha);
    float BackgroundAlpha() const { return float(m_background >> 24) / 255.0f; }
    // 0xAARRGGBB, alpha included (so a colour of 0 also clears the alpha).
    void SetBackgroundColor(uint32_t color) { m_background = color; }
    uint32_t BackgroundColor() const { return m_background; }
    void SetViewport(const Viewport& viewport) { m_viewport = viewport; }
    const Viewport& GetViewport() const { return m_viewport; }
    // Kept for the program; the stage fills the viewport whatever they are.
    void SetScaleMode(uint32_t mode) { m_scaleMode = mode; }
    uint32_t ScaleMode() const { return m_scaleMode; }
    void SetAlignment(uint32_t alignment) { m_alignment = alignment; }
    uint32_t Alignment() const { return m_alignment; }

    // ---- Playing.
    // Steps the frame counter at the description's rate (counted, not
    // looped: the frame wraps at the frame count) and runs, in order: the
    // load bindings (first advance), the bindings of a label reached since
    // the last advance, and when a frame was stepped the every-frame
    // bindings. A label reached by stepping runs at the next advance.
    // seconds that are negative or not finite step nothing. A call from
    // inside one of its own commands does nothing.
    void Advance(float seconds);
    // Draws the shown widgets, in description order, into the renderer.
    void Display();
    // Kinds 1-6 are handled (and logged); others are ignored (false). Key
    // down runs the key's bindings; a left button pressed and released on
    // the same widget runs its click bindings.
    bool HandleEvent(const Event& event);
    // Moves to the label's frame; false when there is no such label.
    bool GotoLabel(std::string_view label);
    // Moves to frame (the last one when beyond it); a label there runs its
    // bindings at the next advance.
    void GotoFrame(uint32_t frame);
    // A stopped movie keeps its frame; its load and label bindings still
    // run when it advances. Movies start playing.
    void SetPlaying(bool playing) { m_playing = playing; }
    bool IsPlaying() const { return m_playing; }

    // ---- Variables (paths: VariablePath). Only scalars are set; a missing
    // variable is made, a read-only one is left alone (false).
    bool SetVariable(std::string_view path, const Value& value);
    // Elements first .. first + count - 1 of the array at path (made an
    // array when it is not one, grown as needed; at most kMaxArrayElements).
    bool SetVariableArray(std::string_view path, uint32_t first, const Value* values, uint32_t count);
    // A copy of the variable's value; false when there is none.
    bool GetVariable(std::string_view path, Value& out) const;

    // ---- Test API (no production code calls it).
    // The variable's value, or null.
    const Value* Get(std::string_view path) const;
    // As if a binding sent the command ("$path" arguments substituted).
    void FireCommand(std::string_view command, std::string_view argument);
    // Handled events and raised commands and user events, oldest first.
    const KitArray<EventRecord>& Events() const { return m_events; }
    uint32_t CurrentFrame() const { return m_frame; }
    // The last label reached, "" before any.
    std::string_view CurrentLabel() const;
    bool SetReadOnly(std::string_view path);
    bool Remove(std::string_view path);
    // Paths made or written that the description does not declare, each
    // once, in the order they were first seen.
    const KitArray<KitString>& UndeclaredWrites() const { return m_undeclared; }
    // What the text field shows now (empty for an unknown field).
    std::u16string_view ShownText(std::string_view field) const;
    // Whether a field draws text now as its whole text: a repeated field
    // only in the copies Display draws.
    bool DrawsText(std::u16string_view text) const;

private:
    friend class MovieDef;
    friend class VarRef;

    struct WidgetState;
    struct FieldState;

    explicit MovieView(MovieDef* def);
    bool Init();

    // The variable at path, made when absent (undeclared ones recorded);
    // null for a bad path or when it cannot be made.
    VarNode* Resolve(std::string_view path);
    // Sets the variable (index -1) or its element index; false when it was
    // removed, is read-only, the index is too large (logged once) or memory
    // runs out. path names it in the log.
    bool Store(VarNode* node, Value&& value, int32_t index, std::string_view path);
    bool StoreElements(VarNode* node, uint32_t first, const Value* values, uint32_t count, std::string_view path);
    bool StoreLength(VarNode* node, uint32_t count, std::string_view path);
    void RecordUndeclared(VarNode* node, std::string_view path);
    void OnChanged(VarNode* node);
    // Rebinds fields and widgets to the variables now at their paths.
    void AttachWatchers();
    // False when memory runs out (the field keeps its text).
    bool ShowFieldText(uint32_t field, std::u16string_view text);
    bool ShowValueText(uint32_t field, const Value& value);
    // The value's text in the field's format, offered to the translator.
    bool ValueText(uint32_t field, const Value& value, KitString16& out) const;
    bool Translated(std::u16string_view text, KitString16& out) const;
    bool IsShown(uint32_t widget) const;
    void DropCaches(WidgetState& state);
    // One copy of a widget at an offset, width scaled by share.
    void DrawWidget(uint32_t widget, float dx, float dy, float share, bool cached);
    // The value of a bound variable at display time, or null.
    const Value* Bound(const KitString& path) const;
    void DisplayText();
    // Calls visit(text, dx, dy) for each text field i draws (a repeated
    // field's shown copies, with their offsets) until it answers true;
    // answers whether one did.
    template <class F>
    bool ForEachDrawnText(uint32_t i, F&& visit) const;
    // The outline of the glyphs laid out from first on, put ahead of them.
    void AddOutline(uint32_t first, uint32_t colour, float width);

    void RunBindings(uint32_t event, int32_t target, uint32_t key);
    void RaiseCommand(const char* command, std::string_view argument);
    void RaiseUserEvent(uint32_t kind);
    void LogEvent(EventRecord&& record);
    int32_t WidgetAt(int32_t x, int32_t y) const;

    Ref<MovieDef> m_def;
    VariableTree m_tree;
    KitArray<WidgetState> m_widgets;
    KitArray<FieldState> m_fields;
    // The glyphs of a display's fields, and how many each field has.
    KitArray<BitmapDesc> m_glyphBitmaps;
    KitArray<uint32_t> m_fieldGlyphs;
    KitArray<EventRecord> m_events;
    KitArray<KitString> m_undeclared;

    Viewport m_viewport;
    uint32_t m_background = 0;
    uint32_t m_scaleMode = 0;
    uint32_t m_alignment = 0;

    uint32_t m_frame = 0;
    // Seconds since the last frame step.
    double m_clock = 0.0;
    int32_t m_currentLabel = -1;
    int32_t m_pendingLabel = -1;
    bool m_loadPending = true;
    bool m_playing = true;
    bool m_advancing = false;
    uint32_t m_calloutDepth = 0;
    int32_t m_pressedWidget = -1;
};

}  // namespace Yx::flashkit
