/*
 * Plays one instance of a loaded movie: it keeps the variables, the frame clock, the drawing state
 * of widgets and fields, and a log of events. Init must succeed before anything else is called.
 * Advance moves the clock and runs bindings; Display only reads the state and draws the widgets,
 * then the text over them. A write goes through Resolve, which finds or creates the variable's
 * node, then a Store method, which changes the value and has OnChanged rebuild the texts that
 * follow it. Input comes through HandleEvent, and bindings leave as commands and user events to
 * the program's handlers, which may call back into the view.
 */
#include "platform/flash/movie_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "platform/flash/kit_text.h"
#include "platform/flash/movie_def.h"

namespace Yx::flashkit {
namespace {

// Commands that handle events or fire commands of the same view nest at
// most this deep; deeper bindings are not run (a key binding whose handler
// sends the same key cannot loop).
constexpr uint32_t kMaxCalloutDepth = 4;
// A step of exactly one frame interval must count as one frame.
constexpr double kFrameEpsilon = 1.0e-6;
// A widget is repeated over its arrays at most this many times.
constexpr uint32_t kMaxWidgetRepeats = 64;
// A count of 2^31 - 1 or more stands for no limit.
constexpr double kUnlimitedCount = 2147483647.0;
// A clock shows seconds below this (far beyond any timer).
constexpr double kLongestClock = 1.0e15;

// Two triangles over the corners in DrawWidget's order: 0 top left, 1 top right, 2 bottom left, 3
// bottom right. The two orders must change together.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// Repeat variables: a single value (not an array) counts as an array of
// that value; a missing element places at 0 and shows.
bool IsSingle(const Value* v) { return v->IsScalar() && !v->IsUndefined() && v->GetKind() != Value::Kind::kNull; }
uint32_t RepeatLength(const Value* v) { return v == nullptr ? 0u : IsSingle(v) ? 1u : v->ArrayCount(); }
// A single value serves copy 0 only. Later copies get null, so they are placed by the step alone.
const Value* RepeatElement(const Value* v, uint32_t k) {
    return v == nullptr ? nullptr : IsSingle(v) ? (k == 0 ? v : nullptr) : v->Element(k);
}
// Copy k's visibility: a single value shows or hides every copy.
bool CopyShown(const Value* visible, uint32_t k) {
    // A single value is taken for every k, past RepeatElement's rule that it belongs to copy 0.
    // With no variable or no element the copy shows.
    const Value* element = visible != nullptr && IsSingle(visible) ? visible : RepeatElement(visible, k);
    return element == nullptr || element->IsTruthy();
}

// The copies the longest array asks for, at most kMaxWidgetRepeats and at
// most the cap's value (none for a cap that is no count).
uint32_t CopiesOf(std::initializer_list<const Value*> arrays, uint32_t atLeast, const Value* cap) {
    // Arrays of 3 and 5 elements with a cap of 4.7 give 4 copies; with no cap they give 5. An
    // array of 100 gives 64.
    uint32_t copies = atLeast;
    for (const Value* array : arrays)
        copies = RepeatLength(array) > copies ? RepeatLength(array) : copies;
    copies = copies < kMaxWidgetRepeats ? copies : kMaxWidgetRepeats;
    if (cap != nullptr) {
        const double limit = cap->NumberValue();
        // The cast is reached only for a limit from 1 up to below the copies, so a negative, huge
        // or infinite cap never goes through it.
        copies = limit >= double(copies) ? copies : limit >= 1.0 ? uint32_t(limit) : 0u;  // NaN gives 0
    }
    return copies;
}

// Copy k's offset from the repeat arrays and the step; false when it is
// not a finite place on the stage.
bool CopyOffset(const Value* xs, const Value* ys, float stepX, float stepY, uint32_t k, float& dx, float& dy) {
    // With x elements 10 and 50 and a step of 5, copy 1 moves by 50 + 5 = 55, and copy 2, which
    // has no element, by 0 + 10 = 10.
    const Value* x = RepeatElement(xs, k);
    const Value* y = RepeatElement(ys, k);
    dx = (x != nullptr ? float(x->NumberValue()) : 0.0f) + stepX * float(k);
    dy = (y != nullptr ? float(y->NumberValue()) : 0.0f) + stepY * float(k);
    // The bound keeps a stray value in a variable from sending absurd coordinates to the renderer
    // or the text layout; the callers skip such a copy.
    return std::isfinite(dx) && std::isfinite(dy) && std::fabs(dx) < 1.0e6f && std::fabs(dy) < 1.0e6f;
}

}  // namespace

// One per widget of the definition, under the same index. The caches name the renderer that filled
// them, so DropCaches must run before a state is thrown away.
struct MovieView::WidgetState {
    // The node of the widget's visibility variable, kept so that IsShown needs no path lookup on
    // each draw. Null for a widget without one.
    Ref<VarNode> visible;
    CacheProvider vertexCache;
    CacheProvider indexCache;
};

// One per text field, under the same index. Texts are formatted and translated when a value
// changes, not when the field is drawn.
struct MovieView::FieldState {
    // The text of a plain field, or the own text that a repeated field without a variable shows in
    // every copy. The value of a repeated field goes to the copies instead.
    KitString16 shown;
    // A repeated field's copies, one per element of its variable.
    KitArray<KitString16> copies;
    // Compared by address in OnChanged to find the fields that follow a changed variable, so it
    // has to be the tree's current node; AttachWatchers sees to that.
    Ref<VarNode> variable;
};

MovieView::MovieView(MovieDef* def) : m_def(def) {
    m_events.SetDebugTag(kDebugTagEventLog);
    m_undeclared.SetDebugTag(kDebugTagUndeclared);
}

// Cached shapes belong to the renderer and must be given back while the states that describe them
// still exist.
MovieView::~MovieView() {
    for (WidgetState& state : m_widgets)
        DropCaches(state);
}

// The order matters: variables are created first, then the states are sized, then AttachWatchers
// links the two, and only then can a field take its variable's value. False means that a step
// failed, and the view is not to be used.
bool MovieView::Init() {
    const MovieInfo& info = m_def->Info();
    // Until another viewport is set, one stage unit is one pixel: a 1280 by 720 stage gets a 1280
    // by 720 buffer.
    m_viewport.bufferWidth = m_viewport.width = int32_t(info.width);
    m_viewport.bufferHeight = m_viewport.height = int32_t(info.height);
    if (!m_tree.Init())
        return false;
    for (const VariableDef& variable : m_def->Variables()) {
        VariablePath path;
        path.Parse(variable.path.View());  // checked when loaded
        VarNode* node = m_tree.FindOrCreate(path, nullptr);
        // The initial value is copied straight into the node, not through Store, which would
        // refuse a read-only variable.
        if (node == nullptr || !node->value.CopyFrom(variable.initial))
            return false;
        node->declared = true;
        node->readOnly = variable.readOnly;
    }
    if (!m_widgets.Resize(m_def->Widgets().Count()) || !m_fields.Resize(m_def->TextFields().Count()))
        return false;
    AttachWatchers();
    // A variable that is still undefined leaves the field its own text from the definition; any
    // other value replaces it.
    for (uint32_t i = 0; i < m_fields.Count(); ++i) {
        const VarNode* node = m_fields[i].variable.Get();
        if (!(node != nullptr && !node->value.IsUndefined() ? ShowValueText(i, node->value)
                                                            : ShowFieldText(i, m_def->TextFields()[i].text.View())))
            return false;
    }
    // Playing starts on frame 0, so a label there counts as reached. Its bindings wait for the
    // first Advance and run after the load bindings. With several labels on the frame, the first
    // declared wins.
    for (uint32_t i = 0; i < m_def->Labels().Count(); ++i) {
        if (m_def->Labels()[i].frame == 0) {
            m_currentLabel = m_pendingLabel = int32_t(i);
            break;
        }
    }
    return true;
}

void MovieView::SetBackgroundAlpha(float alpha) {
    // An alpha of 0.5 becomes 127.5, rounded to 128, so the top byte is 0x80; the colour's lower
    // 24 bits stay as they were.
    const float clamped = alpha >= 1.0f ? 1.0f : (alpha > 0.0f ? alpha : 0.0f);  // NaN gives 0
    const uint32_t byte = uint32_t(std::lround(clamped * 255.0f));
    m_background = (m_background & 0x00FFFFFFu) | (byte << 24);
}

// ---- Playing.

void MovieView::Advance(float seconds) {
    // A handler run from a binding may call Advance again; the nested call does nothing, so frames
    // are not counted twice and bindings do not start out of order.
    if (m_advancing)
        return;
    // A handler may let go of the last outside reference to this view. This one keeps the view
    // alive until the method has finished with its members.
    Ref<MovieView> hold(this);
    m_advancing = true;
    if (m_loadPending) {
        // Cleared before the bindings run, so the load event is raised once, whatever the handlers
        // do.
        m_loadPending = false;
        RunBindings(uint32_t(BindingEvent::kLoad), -1, 0);
    }
    // Taken and cleared first, so that a binding which goes to another label leaves a new pending
    // one for the next Advance. For the same reason a label reached by the step below fires one
    // Advance later.
    if (m_pendingLabel >= 0) {
        const int32_t label = m_pendingLabel;
        m_pendingLabel = -1;
        RunBindings(uint32_t(BindingEvent::kLabel), label, 0);
    }
    bool stepped = false;
    // A paused view, or a step that is zero, negative or not finite, moves no frame, yet the load
    // and label bindings above have run.
    if (m_playing && std::isfinite(seconds) && seconds > 0.0f) {
        const MovieInfo& info = m_def->Info();
        const double interval = 1.0 / double(info.frameRate);
        m_clock += double(seconds);
        // Counted, not looped: a long stall does not spin.
        const double counted = std::floor(m_clock / interval + kFrameEpsilon);
        if (counted >= 1.0) {
            // The remainder carries over, so steps shorter than a frame add up. The epsilon can
            // count a frame slightly early, which would leave a tiny negative clock; fmax makes it
            // 0.
            m_clock = std::fmax(0.0, m_clock - counted * interval);
            const uint32_t count = info.frameCount;
            const uint32_t previous = m_frame;
            stepped = true;
            // From frame 58 of 60, 5 counted frames give 63 % 60 = 3. Taking fmod first keeps the
            // value below the frame count, so the cast fits however long the stall, and the 64-bit
            // sum cannot wrap.
            m_frame = uint32_t((uint64_t(m_frame) + uint64_t(std::fmod(counted, double(count)))) % count);
            // Only the frame landed on is looked up; labels on frames jumped over do not fire. A
            // step of whole loops ends on the same frame and does not fire its label again.
            if (m_frame != previous) {
                for (uint32_t i = 0; i < m_def->Labels().Count(); ++i) {
                    if (m_def->Labels()[i].frame == m_frame) {
                        m_currentLabel = m_pendingLabel = int32_t(i);
                        break;
                    }
                }
            }
        }
    }
    // Runs once for each Advance that counted a frame, not once per frame, and also when the movie
    // looped back to the frame it was on.
    if (stepped)
        RunBindings(uint32_t(BindingEvent::kFrame), -1, 0);
    m_advancing = false;
}

// Moves at once, but the label's bindings wait for the next Advance. The part of a frame already
// on the clock is kept, unlike in GotoFrame. An unknown label changes nothing and returns false.
bool MovieView::GotoLabel(std::string_view label) {
    const int32_t index = m_def->FindLabel(label);
    if (index < 0)
        return false;
    m_frame = m_def->Labels()[uint32_t(index)].frame;
    m_currentLabel = m_pendingLabel = index;
    return true;
}

// A frame past the end goes to the last one: 99 in a movie of 60 frames gives 59, which relies on
// a frame count of at least 1. A label on the target frame becomes pending even when the view was
// already there.
void MovieView::GotoFrame(uint32_t frame) {
    const uint32_t count = m_def->Info().frameCount;
    m_frame = frame < count ? frame : count - 1;
    m_clock = 0.0;
    for (uint32_t i = 0; i < m_def->Labels().Count(); ++i) {
        if (m_def->Labels()[i].frame == m_frame) {
            m_currentLabel = m_pendingLabel = int32_t(i);
            break;
        }
    }
}

// The last label reached, which stays current while later frames without a label play; empty
// before the first.
std::string_view MovieView::CurrentLabel() const {
    return m_currentLabel < 0 ? std::string_view() : m_def->Labels()[uint32_t(m_currentLabel)].name.View();
}

// ---- Display.

bool MovieView::IsShown(uint32_t widget) const {
    if (m_def->Widgets()[widget].variable.IsEmpty())
        return true;
    // Removal marks a node that is still held here, so the flag is tested too: a widget whose
    // variable was removed is hidden.
    const VarNode* node = m_widgets[widget].visible.Get();
    return node != nullptr && !node->removed && node->value.IsTruthy();
}

// Gives both shapes back to the renderer that holds them and resets the records, so that calling
// it again finds nothing to release.
void MovieView::DropCaches(WidgetState& state) {
    for (CacheProvider* cache : {&state.vertexCache, &state.indexCache}) {
        if (cache->renderer != nullptr)
            cache->renderer->ReleaseCachedData(cache);
        *cache = CacheProvider();
    }
}

// Looks a path up without creating it; null means that the caller goes on as if no variable was
// named. The pointer leads into the tree, so use it at once and do not keep it over a change of
// variables.
const Value* MovieView::Bound(const KitString& path) const {
    if (path.IsEmpty())
        return nullptr;
    VariablePath parsed;
    const VarNode* node = parsed.Parse(path.View()) ? m_tree.Find(parsed) : nullptr;
    return node != nullptr && !node->removed ? &node->value : nullptr;
}

// Draws one quad moved by dx and dy, with its width cut to the share. The caller has checked that
// width and height are above 0, as the texture matrix divides by them.
void MovieView::DrawWidget(uint32_t i, float dx, float dy, float share, bool cached) {
    Renderer* renderer = m_def->GetRenderer();
    const WidgetDef& widget = m_def->Widgets()[i];
    WidgetState& state = m_widgets[i];
    Texture* texture =
        widget.kind == WidgetKind::kImage ? m_def->ImageAt(uint32_t(widget.image))->ShownTexture() : nullptr;
    const float x = widget.x + dx;
    const float y = widget.y + dy;
    const float width = widget.width * share;
    if (texture != nullptr) {
        FillTexture fill;
        // Maps stage positions to texture ones over the full width, so a bar uncovers its image
        // and does not squeeze it. At x 40 and width 64, position 40 gives 0 and 104 gives 1; with
        // a share of 0.25 the quad ends at 56, which gives 0.25.
        fill.texture = texture;
        fill.matrix.m[0] = 1.0f / widget.width;
        fill.matrix.m[2] = -x / widget.width;
        fill.matrix.m[4] = 1.0f / widget.height;
        fill.matrix.m[5] = -y / widget.height;
        renderer->FillStyleBitmap(fill);
    } else {
        renderer->FillStyleColor(widget.color);
    }
    const float right = x + width;
    const float bottom = y + widget.height;
    const float vertices[8] = {x, y, right, y, x, bottom, right, bottom};
    // Cache slots are passed only for a shape that stays the same from one display to the next;
    // null has the renderer take the data for this draw alone.
    renderer->SetVertexData(vertices, 4, kVertexXY32f, cached ? &state.vertexCache : nullptr);
    renderer->SetIndexData(kQuadIndices, 6, kIndex16, cached ? &state.indexCache : nullptr);
    renderer->DrawIndexedTriList(0, 0, 4, 0, 2);
}

// Widgets draw in declared order, so a later one covers an earlier one, and WidgetAt searches the
// other way round to match. Without a renderer nothing happens.
void MovieView::Display() {
    Renderer* renderer = m_def->GetRenderer();
    if (renderer == nullptr)
        return;
    const MovieInfo& info = m_def->Info();
    const bool cached = (m_def->RenderFlags() & kRenderCacheShapes) != 0;
    renderer->BeginDisplay(m_background, m_viewport, 0.0f, float(info.width), 0.0f, float(info.height));
    for (uint32_t i = 0; i < m_widgets.Count(); ++i) {
        const WidgetDef& widget = m_def->Widgets()[i];
        WidgetState& state = m_widgets[i];
        // An image widget waits until its texture exists; it is not filled with its colour in the
        // meantime.
        const bool drawn = IsShown(i) && widget.width > 0.0f && widget.height > 0.0f &&
                           (widget.kind != WidgetKind::kImage ||
                            m_def->ImageAt(uint32_t(widget.image))->ShownTexture() != nullptr);
        // A widget that follows variables changes its shape: it keeps no cache.
        const bool follows = !widget.barVariable.IsEmpty() || !widget.repeatX.IsEmpty() || !widget.repeatY.IsEmpty() ||
                             !widget.repeatVisible.IsEmpty() || !widget.repeatCount.IsEmpty();
        if (!drawn || !cached || follows) {
            DropCaches(state);  // the shape went
            if (!drawn)
                continue;
        }
        // Looked up on each display, so the bar follows a changing maximum; without the variable
        // the fixed BarMax holds.
        const Value* top = Bound(widget.barMaxVariable);
        const double barMax = top != nullptr ? top->NumberValue() : double(widget.barMax);
        auto shareOf = [&widget, barMax](const Value* bar) {
            // A top variable not above the bottom (none yet) draws nothing.
            if (bar == nullptr || !(barMax > double(widget.barMin) || widget.barMaxVariable.IsEmpty()))
                return 0.0f;
            // With a range of 0 to 120, a value of 30 gives a share of 0.25, 150 gives 1 and -5
            // gives 0.
            const double place = (bar->NumberValue() - widget.barMin) / (barMax - widget.barMin);
            return place >= 1.0 ? 1.0f : place > 0.0 ? float(place) : 0.0f;  // NaN gives 0
        };
        const Value* bar = Bound(widget.barVariable);
        const Value* xs = Bound(widget.repeatX);
        const Value* ys = Bound(widget.repeatY);
        const Value* shown = Bound(widget.repeatVisible);
        const Value* cap = Bound(widget.repeatCount);
        const bool repeats = xs != nullptr || ys != nullptr || shown != nullptr || cap != nullptr;
        // A repeated widget's bar array gives each copy its own share.
        const bool barPerCopy = repeats && bar != nullptr && bar->GetKind() == Value::Kind::kArray;
        // For an array of bars this 1 only passes the test below; each copy works out its real
        // share in the loop.
        const float share = bar == nullptr ? 1.0f : barPerCopy ? 1.0f : shareOf(bar);
        if (share <= 0.0f)
            continue;
        if (!repeats) {
            DrawWidget(i, 0.0f, 0.0f, share, cached && !follows);
            continue;
        }
        // The bar array is not in the list, so its length adds no copies: they come from the place
        // and visibility arrays alone.
        const uint32_t copies = CopiesOf({xs, ys, shown}, 0, cap);
        for (uint32_t k = 0; k < copies; ++k) {
            if (!CopyShown(shown, k))
                continue;
            float dx = 0.0f;
            float dy = 0.0f;
            // A copy without its bar element draws nothing.
            const float copyShare = barPerCopy ? shareOf(bar->Element(k)) : share;
            // Copies differ in place or width but share the widget's one pair of cache slots, so
            // they are drawn without it.
            if (copyShare > 0.0f && CopyOffset(xs, ys, widget.repeatStepX, widget.repeatStepY, k, dx, dy))
                DrawWidget(i, dx, dy, copyShare, false);
        }
    }
    DisplayText();
    renderer->EndDisplay();
}

// Works in three steps: lay out every field into one shared glyph list, flush the new glyphs to
// the cache, then draw each field's run of the list. m_fieldGlyphs holds the length of each run.
void MovieView::DisplayText() {
    GlyphCache* glyphs = m_def->Glyphs();
    if (glyphs == nullptr || m_fields.IsEmpty())
        return;
    glyphs->BeginDisplay();
    m_glyphBitmaps.Resize(0);
    if (!m_fieldGlyphs.Resize(m_fields.Count()))
        return;
    // Every field laid out first, so that the display's new glyphs reach
    // the cache in one update before any text draws.
    for (uint32_t i = 0; i < m_fields.Count(); ++i) {
        const TextFieldDef& field = m_def->TextFields()[i];
        // Where this field's run starts; both the outline and the run's length are worked out from
        // it.
        const uint32_t before = m_glyphBitmaps.Count();
        TextStyle style;
        style.face = field.font.face;
        style.bold = field.font.bold;
        style.height = int32_t(std::lround(field.size));
        ForEachDrawnText(i, [&](const KitString16& text, float dx, float dy) {
            glyphs->AddText(text.View(), style, field.x + dx, field.y + dy, field.width, field.height, field.align,
                            field.wrap, field.color, m_glyphBitmaps);
            // False keeps the walk going; true would stop it after the first copy.
            return false;
        });
        // Done once after the walk, so one call outlines the glyphs of every copy of the field.
        if (field.outline != 0 && field.outlineWidth > 0.0f)
            AddOutline(before, field.outline, field.outlineWidth);
        // Counted after the outline, whose glyphs belong to the run: 5 outlined glyphs make a run
        // of 45.
        m_fieldGlyphs[i] = m_glyphBitmaps.Count() - before;
    }
    // Has to come before the first draw, because every field draws from this one texture.
    glyphs->Flush();
    Renderer* renderer = m_def->GetRenderer();
    uint32_t start = 0;
    for (uint32_t i = 0; i < m_fields.Count(); ++i) {
        if (m_fieldGlyphs[i] != 0)
            renderer->DrawBitmaps(m_glyphBitmaps.begin(), m_fieldGlyphs[i], start, Matrix(), glyphs->GetTexture(),
                                  nullptr);
        // Runs lie one after another in field order: lengths of 5, 0 and 45 start at 0, 5 and 5.
        start += m_fieldGlyphs[i];
    }
}

void MovieView::AddOutline(uint32_t first, uint32_t colour, float width) {
    // The field's glyphs again at the eight neighbouring offsets, in the
    // outline's colour and ahead of the glyphs, so that they draw under
    // them in the field's one draw.
    const uint32_t count = m_glyphBitmaps.Count() - first;
    // Room for the eight copies is taken in one go, so that the ring is added whole or not at all.
    // When memory runs out, the text draws without an outline.
    if (count == 0 || !m_glyphBitmaps.Reserve(m_glyphBitmaps.Count() + count * 8))
        return;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            for (uint32_t k = 0; k < count; ++k) {
                // Copied by value, since the list grows in this loop. The originals still stand at
                // the front of the run here, so first + k finds them.
                BitmapDesc ring = m_glyphBitmaps[first + k];
                ring.x0 += float(dx) * width;
                ring.x1 += float(dx) * width;
                ring.y0 += float(dy) * width;
                ring.y1 += float(dy) * width;
                ring.color = colour;
                m_glyphBitmaps.PushBack(ring);
            }
        }
    }
    // Turns glyphs followed by ring into ring followed by glyphs and keeps the order inside each
    // part. What is later in the list draws on top.
    std::rotate(m_glyphBitmaps.begin() + first, m_glyphBitmaps.begin() + first + count, m_glyphBitmaps.end());
}

// ---- Events and commands.

int32_t MovieView::WidgetAt(int32_t x, int32_t y) const {
    // A viewport with no size would make the scaling below divide by zero; no widget is hit then.
    if (m_viewport.width <= 0 || m_viewport.height <= 0)
        return -1;
    const MovieInfo& info = m_def->Info();
    // Window pixels to stage units: in a viewport 1920 wide at left 0, pixel 960 on a 1280 stage
    // is 640.
    const double stageX = (double(x) - m_viewport.left) * info.width / m_viewport.width;
    const double stageY = (double(y) - m_viewport.top) * info.height / m_viewport.height;
    for (uint32_t i = m_widgets.Count(); i-- > 0;) {  // the last drawn is on top
        const WidgetDef& widget = m_def->Widgets()[i];
        // Left and top edges belong to the box, right and bottom do not, so widgets that touch
        // never share a point. The test uses the widget's own box, without repeat offsets or bar
        // share, and a widget with no click binding still takes the hit.
        if (IsShown(i) && stageX >= widget.x && stageX < widget.x + widget.width && stageY >= widget.y &&
            stageY < widget.y + widget.height)
            return int32_t(i);
    }
    return -1;
}

// Returns true for each mouse or key event of the accepted range, whether or not a binding ran for
// it. The range test relies on the order of the event kinds.
bool MovieView::HandleEvent(const Event& event) {
    if (event.kind < kEventMouseMove || event.kind > kEventKeyUp)
        return false;
    Ref<MovieView> hold(this);
    EventRecord record;
    record.kind = EventRecord::Kind::kEvent;
    record.event = event;
    LogEvent(std::move(record));
    constexpr uint32_t kLeftButton = 0;
    if (event.kind == kEventKeyDown) {
        RunBindings(uint32_t(BindingEvent::kKey), -1, event.keyCode);
    } else if (event.kind == kEventMouseDown && event.button == kLeftButton) {
        // A click is a press and a release on the same widget, so the pressed one is remembered,
        // or -1 for none.
        m_pressedWidget = WidgetAt(event.x, event.y);
    } else if (event.kind == kEventMouseUp && event.button == kLeftButton) {
        const int32_t widget = WidgetAt(event.x, event.y);
        const bool clicked = widget >= 0 && widget == m_pressedWidget;
        // Cleared before the bindings run, so a handler that sends mouse events of its own does
        // not meet the old press.
        m_pressedWidget = -1;
        if (clicked)
            RunBindings(uint32_t(BindingEvent::kClick), widget, 0);
    }
    return true;
}

// Runs the matching bindings in declared order. The target is compared only for label and click
// events and the key only for key events; callers pass -1 and 0 where they do not apply.
void MovieView::RunBindings(uint32_t event, int32_t target, uint32_t key) {
    // The depth is shared with FireCommand. A key handler that sends the same key again runs at
    // depths 1 to 4, and the fifth call returns here.
    if (m_calloutDepth >= kMaxCalloutDepth)
        return;
    ++m_calloutDepth;
    for (const BindingDef& binding : m_def->Bindings()) {
        if (uint32_t(binding.event) != event)
            continue;
        if ((binding.event == BindingEvent::kLabel || binding.event == BindingEvent::kClick) &&
            binding.target != target)
            continue;
        if (binding.event == BindingEvent::kKey && binding.key != key)
            continue;
        if (binding.userEvent != 0)
            RaiseUserEvent(binding.userEvent);
        for (const CommandDef& command : binding.commands)
            RaiseCommand(command.command.CStr(), command.argument.View());
    }
    --m_calloutDepth;
}

// Lets the program raise a command as a binding would, with the same "$path" replacement and depth
// limit.
void MovieView::FireCommand(std::string_view command, std::string_view argument) {
    Ref<MovieView> hold(this);
    KitString text;
    // The name is copied because the handler takes a null-terminated string, which a string view
    // need not be.
    if (!text.Assign(command) || m_calloutDepth >= kMaxCalloutDepth)
        return;
    ++m_calloutDepth;
    RaiseCommand(text.CStr(), argument);
    --m_calloutDepth;
}

void MovieView::RaiseCommand(const char* command, std::string_view argument) {
    // "$path" stands for the variable's value as text; the command name is
    // never substituted, so no variable can choose what runs.
    KitString text;
    VariablePath path;
    bool ok;
    // A lone "$", or one followed by text that is no valid path, is passed on as it stands. A
    // valid path with no variable gives an empty argument.
    if (argument.size() > 1 && argument[0] == '$' && path.Parse(argument.substr(1))) {
        const VarNode* node = m_tree.Find(path);
        ok = node == nullptr || node->value.AppendText(text);
    } else {
        ok = text.Assign(argument);
    }
    // The command is dropped rather than sent with a cut or empty argument that the handler could
    // take for the real one.
    if (!ok) {
        LogLine(m_def->GetLog(), "Flash: '%s': command '%.64s' dropped: out of memory", m_def->FileName(), command);
        return;
    }
    EventRecord record;
    record.kind = EventRecord::Kind::kCommand;
    // Failing to log does not hold the command back; the handler below is still called.
    if (record.command.Assign(command, std::char_traits<char>::length(command)) && record.argument.Assign(text.View()))
        LogEvent(std::move(record));
    // The argument is a copy local to this call, so the handler may change or remove the variable
    // it came from.
    if (CommandHandler* handler = m_def->GetCommandHandler())
        handler->Callback(this, command, text.CStr());
}

void MovieView::RaiseUserEvent(uint32_t kind) {
    EventRecord record;
    record.kind = EventRecord::Kind::kUserEvent;
    record.userEvent = kind;
    LogEvent(std::move(record));
    if (UserEventHandler* handler = m_def->GetUserEventHandler()) {
        UserEvent event;
        event.kind = kind;
        handler->HandleUserEvent(this, event);
    }
}

void MovieView::LogEvent(EventRecord&& record) {
    // A full log loses its oldest quarter at once, so the entries are not shifted down for every
    // new one.
    if (m_events.Count() >= kMaxLogEntries)
        m_events.RemoveRange(0, kMaxLogEntries / 4);
    m_events.PushBack(std::move(record));  // a diagnostic: dropped when memory runs out
}

// ---- Variables.

VarNode* MovieView::Resolve(std::string_view path) {
    // The way in for writes by path. It creates a missing variable and returns null for a path
    // that does not parse or when memory runs out; the Store methods take that null as a refusal.
    VariablePath parsed;
    if (!parsed.Parse(path))
        return nullptr;
    bool created = false;
    VarNode* node = m_tree.FindOrCreate(parsed, &created);
    if (node == nullptr)
        return nullptr;
    // A new node may replace a removed one that a widget or field names, so they are linked again
    // before the value is stored and OnChanged looks for them.
    if (created)
        AttachWatchers();
    RecordUndeclared(node, path);
    return node;
}

// Lists each variable that is used but not declared in the movie, once per node.
void MovieView::RecordUndeclared(VarNode* node, std::string_view path) {
    if (node->declared || node->recorded)
        return;
    KitString entry;
    entry.SetDebugTag(kDebugTagUndeclared);
    if (!entry.Assign(path))
        return;
    if (m_undeclared.Count() >= kMaxLogEntries)
        m_undeclared.RemoveRange(0, kMaxLogEntries / 4);
    // The flag is set only when the entry was really added, so after a failure the next use tries
    // again.
    node->recorded = m_undeclared.PushBack(std::move(entry));
}

// A negative index replaces the whole value; any other writes one element. False means refused or
// out of memory, with the variable's value as it was.
bool MovieView::Store(VarNode* node, Value&& value, int32_t index, std::string_view path) {
    if (node == nullptr || node->removed || node->readOnly || !value.IsScalar())
        return false;
    if (index < 0) {
        node->value = std::move(value);
    } else if (uint32_t(index) >= kMaxArrayElements) {
        if (!node->oversizeLogged)
            LogLine(m_def->GetLog(), "Flash: '%s': element %d of '%.*s' refused (arrays hold at most %u)",
                    m_def->FileName(), index, int(path.size() < 64 ? path.size() : 64), path.data(), kMaxArrayElements);
        // One flag per variable, shared by the three Store methods, so a script that repeats an
        // oversized write logs it once.
        node->oversizeLogged = true;
        return false;
    } else if (node->value.GetKind() != Value::Kind::kArray) {
        // Writing element 3 of a variable that is not an array makes an array of 4 and drops the
        // old value. It is built aside, so a failure keeps that value.
        Value array;
        if (!array.SetArray(uint32_t(index) + 1))
            return false;
        *array.Element(uint32_t(index)) = std::move(value);
        node->value = std::move(array);
    } else {
        // Grows only when needed: element 3 of an array of 2 makes it 4 long, while a write inside
        // the array keeps its length.
        if (node->value.ArrayCount() <= uint32_t(index) && !node->value.ResizeArray(uint32_t(index) + 1))
            return false;
        *node->value.Element(uint32_t(index)) = std::move(value);
    }
    // Comes after the value is in place, because OnChanged builds the texts from the node.
    if (node->watched)
        OnChanged(node);
    return true;
}

bool MovieView::StoreLength(VarNode* node, uint32_t count, std::string_view path) {
    if (node == nullptr || node->removed || node->readOnly)
        return false;
    if (count > kMaxArrayElements) {
        if (!node->oversizeLogged)
            LogLine(m_def->GetLog(), "Flash: '%s': length %u of '%.*s' refused (arrays hold at most %u)",
                    m_def->FileName(), count, int(path.size() < 64 ? path.size() : 64), path.data(), kMaxArrayElements);
        node->oversizeLogged = true;
        return false;
    }
    // A value that is not an array is replaced by a new one of this length, not kept as its first
    // element. An array is cut or grown in place.
    if (node->value.GetKind() != Value::Kind::kArray) {
        Value array;
        if (!array.SetArray(count))
            return false;
        node->value = std::move(array);
    } else if (!node->value.ResizeArray(count)) {
        return false;
    }
    if (node->watched)
        OnChanged(node);
    return true;
}

// Writes a run of elements, all or none. The array grows to hold them but never shrinks: first 2
// and count 4 on an array of 3 keep elements 0 and 1 and make it 6 long.
bool MovieView::StoreElements(VarNode* node, uint32_t first, const Value* values, uint32_t count,
                              std::string_view path) {
    if (node == nullptr || node->removed || node->readOnly || (count > 0 && values == nullptr))
        return false;
    // Added in 64 bits: a first of 4294967295 with a count of 2 would wrap to 1 in 32 bits and
    // pass the test.
    if (uint64_t(first) + count > kMaxArrayElements) {
        if (!node->oversizeLogged)
            LogLine(m_def->GetLog(), "Flash: '%s': elements %u to %llu of '%.*s' refused (arrays hold at most %u)",
                    m_def->FileName(), first, (unsigned long long)(uint64_t(first) + count - 1),
                    int(path.size() < 64 ? path.size() : 64), path.data(), kMaxArrayElements);
        node->oversizeLogged = true;
        return false;
    }
    // Copies first, so that a failure leaves the variable as it was.
    Value copies;
    // Copying first also lets the values come from this same variable, whose storage may move when
    // it grows.
    if (!copies.SetArray(count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!values[i].IsScalar() || !copies.Element(i)->CopyFrom(values[i]))
            return false;
    }
    const bool isArray = node->value.GetKind() == Value::Kind::kArray;
    const uint32_t needed = first + count;
    Value grown;
    // An existing array is changed in place. Otherwise the new one is built aside and moved in at
    // the end, replacing the old value.
    Value& target = isArray ? node->value : grown;
    if (!isArray && !grown.SetArray(needed))
        return false;
    if (target.ArrayCount() < needed && !target.ResizeArray(needed))
        return false;
    for (uint32_t i = 0; i < count; ++i)
        *target.Element(first + i) = std::move(*copies.Element(i));
    if (!isArray)
        node->value = std::move(grown);
    // One refresh for the whole run, where element by element writes would rebuild the texts each
    // time.
    if (node->watched)
        OnChanged(node);
    return true;
}

bool MovieView::SetVariable(std::string_view path, const Value& value) {
    Value copy;
    // Checked and copied before the path is resolved, so a refused value does not create a
    // variable.
    if (!value.IsScalar() || !copy.CopyFrom(value))
        return false;
    return Store(Resolve(path), std::move(copy), -1, path);
}

bool MovieView::SetVariableArray(std::string_view path, uint32_t first, const Value* values, uint32_t count) {
    return StoreElements(Resolve(path), first, values, count, path);
}

bool MovieView::GetVariable(std::string_view path, Value& out) const {
    const Value* value = Get(path);
    return value != nullptr && out.CopyFrom(*value);
}

// Reading creates and records nothing. The pointer leads into the tree and is good only until the
// variable changes; GetVariable gives a copy to keep.
const Value* MovieView::Get(std::string_view path) const {
    VariablePath parsed;
    const VarNode* node = parsed.Parse(path) ? m_tree.Find(parsed) : nullptr;
    return node != nullptr ? &node->value : nullptr;
}

// Works on an existing variable only. From then on the Store methods refuse it, and nothing in
// this class clears the flag.
bool MovieView::SetReadOnly(std::string_view path) {
    VariablePath parsed;
    VarNode* node = parsed.Parse(path) ? m_tree.Find(parsed) : nullptr;
    if (node == nullptr)
        return false;
    node->readOnly = true;
    return true;
}

bool MovieView::Remove(std::string_view path) {
    VariablePath parsed;
    return parsed.Parse(path) && m_tree.Remove(parsed);
}

// Links widgets and fields to the current nodes of the variables they name. It may run any number
// of times: Init calls it, and Resolve does after creating a node.
void MovieView::AttachWatchers() {
    auto attach = [this](const KitString& path, Ref<VarNode>& held) {
        if (path.IsEmpty())
            return;
        VariablePath parsed;
        parsed.Parse(path.View());  // checked when loaded
        VarNode* node = m_tree.Find(parsed);
        if (node != held.Get())
            held.Reset(node);
        // Lets the Store methods skip OnChanged for variables that nothing on the stage names.
        if (node != nullptr)
            node->watched = true;
    };
    for (uint32_t i = 0; i < m_widgets.Count(); ++i)
        attach(m_def->Widgets()[i].variable, m_widgets[i].visible);
    for (uint32_t i = 0; i < m_fields.Count(); ++i)
        attach(m_def->TextFields()[i].variable, m_fields[i].variable);
}

// Several fields may follow one variable, so the search does not stop at the first. Widgets need
// no work here: IsShown reads the node on each draw.
void MovieView::OnChanged(VarNode* node) {
    for (uint32_t i = 0; i < m_fields.Count(); ++i) {
        if (m_fields[i].variable.Get() == node)
            ShowValueText(i, node->value);  // out of memory: the field keeps its text
    }
}

// Turns a value into the text to show: a number through the field's format, a string as it is,
// anything else through its own text. Each way ends in Translated. False means out of memory.
bool MovieView::ValueText(uint32_t field, const Value& value, KitString16& out) const {
    const FieldFormat format = m_def->TextFields()[field].format;
    KitString16 raw;
    if (value.GetKind() == Value::Kind::kNumber && format != FieldFormat::kPlain && format != FieldFormat::kString) {
        // The formats are the builder's fixed list; a number far outside
        // any count shows as its own text.
        const double number = value.NumberValue();
        char text[64];
        // Stays -1 when no format applied, which leads to the value's own text below; 0 means to
        // show nothing.
        int length = -1;
        if (format == FieldFormat::kClock) {
            // Whole seconds left, rounded up: a countdown a step past its
            // end still shows 0:00. A negative whole second (no countdown)
            // and a number that is no time show nothing.
            const double whole = std::ceil(number);
            // Written so that NaN fails both comparisons and shows nothing. The ceiling of -0.5 is
            // above -1 and goes on to 0:00.
            if (!(whole > -1.0 && whole < kLongestClock))
                return Translated(std::u16string_view(), out);
            const long long seconds = whole > 0.0 ? (long long)whole : 0;
            // 124.2 rounds up to 125 and shows 2:05. Minutes do not turn into hours: 3600 shows
            // 60:00.
            length = std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
        } else if (std::isfinite(number) && std::fabs(number) < 1.0e15) {
            switch (format) {
                case FieldFormat::kInteger:
                    // Cuts toward zero, so 3.9 shows 3 and -3.9 shows -3. The bound above keeps
                    // the cast in range.
                    length = std::snprintf(text, sizeof text, "%lld", (long long)std::trunc(number));
                    break;
                case FieldFormat::kCount:
                    // No count (a negative one) and an unlimited one (the
                    // largest 32-bit count and beyond) show nothing.
                    length = number < 0.0 || number >= kUnlimitedCount
                                 ? 0
                                 : std::snprintf(text, sizeof text, "%lld", (long long)std::trunc(number));
                    break;
                case FieldFormat::kFixed0:
                    length = std::snprintf(text, sizeof text, "%.0f", number);
                    break;
                case FieldFormat::kFixed1:
                    length = std::snprintf(text, sizeof text, "%.1f", number);
                    break;
                default:
                    // The number is taken as a percentage already and is not scaled: 75 shows 75%.
                    length = std::snprintf(text, sizeof text, "%.0f%%", number);
                    break;
            }
        }
        if (length == 0)
            return Translated(std::u16string_view(), out);
        if (length > 0 && length < int(sizeof text))
            return Utf8To16(std::string_view(text, size_t(length)), raw) && Translated(raw.View(), out);
    }
    // Strings are already UTF-16 and need no conversion; a number format on the field does not
    // touch them.
    if (value.GetKind() == Value::Kind::kString)
        return Translated(value.StringValue(), out);
    KitString utf8;
    return value.AppendText(utf8) && Utf8To16(utf8.View(), raw) && Translated(raw.View(), out);
}

// Rebuilds what a field shows from its variable. A plain field gets its new text only once it is
// complete, so a failure leaves the old one.
bool MovieView::ShowValueText(uint32_t field, const Value& value) {
    if (!m_def->TextFields()[field].repeated) {
        KitString16 text;
        if (!ValueText(field, value, text))
            return false;
        m_fields[field].shown = std::move(text);
        return true;
    }
    // A single value is one copy; no value, none.
    KitArray<KitString16>& copies = m_fields[field].copies;
    const bool array = value.GetKind() == Value::Kind::kArray;
    const bool single = !array && !value.IsUndefined() && value.GetKind() != Value::Kind::kNull;
    uint32_t count = array ? value.ArrayCount() : single ? 1u : 0u;
    count = count < kMaxWidgetRepeats ? count : kMaxWidgetRepeats;
    if (!copies.Resize(count))
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        const Value* element = array ? value.Element(k) : &value;
        // An undefined element keeps its place with an empty text, so the copies after it still
        // line up with their elements in the repeat arrays.
        if (element == nullptr || element->IsUndefined()) {
            copies[k].Clear();
            continue;
        }
        if (!ValueText(field, *element, copies[k]))
            return false;
    }
    return true;
}

bool MovieView::ShowFieldText(uint32_t field, std::u16string_view text) {
    return Translated(text, m_fields[field].shown);
}

bool MovieView::Translated(std::u16string_view text, KitString16& out) const {
    // Every text a field shows is offered to the translator; only a reported
    // replacement replaces it.
    if (Translator* translator = m_def->GetTranslator()) {
        // The result is copied out before it goes out of scope at the end of this block.
        TranslationResult result;
        if (translator->Translate(text, result))
            return out.Assign(result.Text());
    }
    return out.Assign(text);
}

// Gives the first field of that name, or an empty view if there is none. The view is good until
// the field's text changes. For a repeated field this is its own text, not its copies.
std::u16string_view MovieView::ShownText(std::string_view field) const {
    for (uint32_t i = 0; i < m_fields.Count(); ++i) {
        if (m_def->TextFields()[i].name == field)
            return m_fields[i].shown.View();
    }
    return {};
}

// Uses the same walk as DisplayText, so hidden copies and those without a finite place do not
// count.
bool MovieView::DrawsText(std::u16string_view text) const {
    for (uint32_t i = 0; i < m_fields.Count(); ++i)
        if (ForEachDrawnText(i, [text](const KitString16& shown, float, float) { return shown.View() == text; }))
            return true;
    return false;
}

// Calls visit for each text the field shows, with its offset, and stops as soon as visit returns
// true, returning that. DisplayText and DrawsText share it, so both follow the same rules for
// copies.
template <class F>
bool MovieView::ForEachDrawnText(uint32_t i, F&& visit) const {
    const TextFieldDef& field = m_def->TextFields()[i];
    if (!field.repeated)
        return visit(m_fields[i].shown, 0.0f, 0.0f);
    const Value* xs = Bound(field.repeatX);
    const Value* ys = Bound(field.repeatY);
    const Value* shown = Bound(field.repeatVisible);
    // A field without a variable shows its own text in every copy.
    const bool ownText = field.variable.IsEmpty();
    const KitArray<KitString16>& texts = m_fields[i].copies;
    // The variable's texts set the least number of copies. 3 texts with 5 places give 5, of which
    // the last two have no text and are skipped below; a cap of 2 leaves 2.
    const uint32_t copies = CopiesOf({xs, ys, shown}, ownText ? 0u : texts.Count(), Bound(field.repeatCount));
    for (uint32_t k = 0; k < copies; ++k) {
        // A skipped copy still uses up its number, so the ones after it keep their places and
        // leave a gap.
        if (!CopyShown(shown, k) || (!ownText && k >= texts.Count()))
            continue;
        float dx = 0.0f;
        float dy = 0.0f;
        if (CopyOffset(xs, ys, field.repeatStepX, field.repeatStepY, k, dx, dy) &&
            visit(ownText ? m_fields[i].shown : texts[k], dx, dy))
            return true;
    }
    return false;
}

}  // namespace Yx::flashkit
