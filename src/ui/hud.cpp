/*
 * Holds the on-screen text of a player's HUD and runs its timers. Line codes and plain text go
 * into one slot per priority, and Render draws the highest active slot as a band at the bottom of
 * the screen. Subtitles and system messages have their own texts and timers, which Update counts
 * down, taking queued messages one after another. Update and Render both do nothing during a fade.
 * The local HUD comes from a resolver or a registered pointer, and static helpers map projected
 * points to stage coordinates.
 */
#include "ui/hud.h"

#include <cstring>

#include "audio/data/sound_cue.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/name.h"
#include "core/seam_registry.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "dialogue/strings/string_table_manager.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/enum_registry.h"
#include "render/device/font.h"
#include "render/device/graphics_manager.h"
#include "render/scene/screen_view.h"
#include "render/scene/scene_graph.h"
#include "ui/ui_services.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

Hud* g_registeredHud = nullptr;
Hud::LocalResolver g_localResolver = nullptr;

constexpr float kSecondsPerCharacter = 0.5f;
// A system message shows this long while more wait, and the last one this
// long; one set immediately stays for the short time.
constexpr float kQueuedMessageSeconds = 2.0f;
constexpr float kLastMessageSeconds = 4.0f;
constexpr float kImmediateMessageSeconds = 0.5f;

// The band of line-code text: this far from the sides and the bottom.
constexpr int32_t kBandMargin = 40;
constexpr int32_t kBandBottom = 30;
constexpr Color kBandColour{0.0f, 0.0f, 0.0f, 0.3f};
constexpr Color kLineColour{1.0f, 1.0f, 1.0f, 1.0f};
constexpr uint32_t kLineAlignment = kDebugTextCentreX | kDebugTextCentreY;

// The 4:3 view of the stage: its middle 960 pixels.
constexpr float kNarrowStageWidth = 960.0f;
constexpr float kNarrowStageLeft = 160.0f;

const char* DebugFontName() {
    // Interned once per process.
    static const Name name = Name::Intern("DebugFont");
    return name.CStr();
}

const Font* DebugFont() {
    const GraphicsManager* graphics = GraphicsManager::Get();
    return graphics != nullptr ? graphics->FindFont(DebugFontName()) : nullptr;
}

// Lines are measured without a font at the layer's default line height.
const Font& FallbackFont() {
    static const Font font("", kDebugTextLineHeight, kDebugTextLineHeight);
    return font;
}

// Without a scene the level is 0, which Update and Render take as no fade, so the timers still
// run.
float FadeLevel() {
    SceneGraph* scene = SceneGraph::Get();
    return scene != nullptr ? scene->Settings().fadeLevel : 0.0f;
}

// The localised text of a line code; empty for a code without one.
const char* LineText(LineCode lineCode) {
    const StringTableManager* tables = StringTableManager::Get();
    const char* text = tables != nullptr && lineCode.IsValid() ? tables->GetLineCodeText(lineCode.id) : nullptr;
    return text != nullptr ? text : "";
}

}  // namespace

void RegisterHudEnums() {
    YX_REGISTER_ENUM(kHUD_Hints);
    YX_REGISTER_ENUM(kHUD_Alerts);
    YX_REGISTER_ENUM(kHUD_Dpad);
    YX_REGISTER_ENUM(kHUD_Resource);
    YX_REGISTER_ENUM(kHUD_Health);
    YX_REGISTER_ENUM(kHUD_Timer);
    YX_REGISTER_ENUM(kHUD_Compass);
    YX_REGISTER_ENUM(kHUD_All);
}

void LineCodeSlot::Clear() {
    active = false;
    lines.Clear();
    elapsed = 0.0f;
    duration = 0.0f;
}

Hud::Hud(Entity* owner) : m_owner(owner) {}

Hud::~Hud() {
    delete m_dialog;
    m_dialog = nullptr;
}

// ---- The local HUD

Hud* Hud::GetLocal() {
    if (!IsNetSessionActive())
        return nullptr;
    // An installed resolver takes precedence, even when it answers null; the registered HUD counts
    // only without one.
    return g_localResolver != nullptr ? g_localResolver() : g_registeredHud;
}

Hud* Hud::SetLocal(Hud* hud) {
    Hud* previous = g_registeredHud;
    g_registeredHud = hud;
    return previous;
}

Hud* Hud::Registered() { return g_registeredHud; }

Hud::LocalResolver Hud::SetLocalResolver(LocalResolver resolver) {
    const LocalResolver previous = g_localResolver;
    g_localResolver = resolver;
    return previous;
}
YX_SEAM("Hud::SetLocalResolver", "ui", g_localResolver != nullptr);

// ---- Elements

void Hud::SetElementFlag(uint32_t mask, bool on) {
    if (on)
        m_elementMask |= mask;
    else
        m_elementMask &= ~mask;
}

void Hud::HideAll(bool on) {
    if (on) {
        m_savedElementMask = m_elementMask;
        SetElements(0);
    } else {
        SetElements(m_savedElementMask);
    }
}

// An element needs both its mask bit and a hide count of zero, so hiding by count leaves the mask
// as it was.
bool Hud::IsDisplayingElement(uint32_t element) const { return (m_elementMask & element) != 0 && m_hideCount == 0; }

// The priority is used as an index into m_slots, so the public setters check it here before they
// touch a slot.
bool Hud::ValidPriority(int32_t priority) { return priority >= kLCP_Hint && priority <= kLCP_High; }

bool Hud::HintsHidden() const { return (m_elementMask & kHUD_Hints) == 0 || m_hideCount != 0; }

// ---- The frame

void Hud::Update(float dt) {
    // Timers stand still during a fade, so text that cannot be seen does not run out.
    if (FadeLevel() > 0.0f)
        return;
    for (LineCodeSlot& slot : m_slots) {
        // A duration of exactly -1 keeps the slot until it is cleared or refilled.
        if (!slot.active || slot.duration == -1.0f)
            continue;
        // The test comes before the addition, so a slot goes on the update after its time is
        // reached: with 0.5 s and steps of 0.25 s, the third update clears it.
        if (slot.elapsed >= slot.duration)
            slot.Clear();
        else
            slot.elapsed += dt;
    }
    m_subtitleTimer -= dt;
    // The timer is held at zero, so it does not run further negative while there is no subtitle.
    if (m_subtitleTimer < 0.0f) {
        m_subtitleTimer = 0.0f;
        m_subtitleText.Clear();
    }
    // The update that brings the timer to zero leaves the text up; the next one clears it and can
    // take a queued message straight away.
    if (m_systemMessageTimer > 0.0f) {
        // A message does not run out while the game is in the background.
        if (UiWindowActive())
            m_systemMessageTimer -= dt;
    } else if (!m_systemMessage.IsEmpty()) {
        m_systemMessage.Clear();
        m_systemMessageTimer = 0.0f;
        SetSystemMessage("");
    }
    if (!m_systemMessageQueue.IsEmpty() && m_systemMessage.IsEmpty()) {
        m_systemMessage = m_systemMessageQueue[0];
        m_systemMessageQueue.RemoveAt(0);
        // The choice is made after the message has left the queue: of three waiting messages, the
        // first two get 2 s and the last 4 s.
        m_systemMessageTimer = m_systemMessageQueue.IsEmpty() ? kLastMessageSeconds : kQueuedMessageSeconds;
        SetSystemMessage(m_systemMessage.CStr());
    }
}

void Hud::Render() {
    if (FadeLevel() > 0.0f)
        return;
    DrawLineCodeText();
    PostRender();
}

// Searches from the highest priority down, so a lower slot stays hidden, though its time still
// runs, until those above it are inactive.
const LineCodeSlot* Hud::ShownSlot() const {
    for (int32_t priority = kLCP_High; priority >= kLCP_Hint; --priority)
        if (m_slots[priority].active)
            return &m_slots[priority];
    return nullptr;
}

void Hud::DrawLineCodeText() {
    if (HintsHidden())
        return;
    const LineCodeSlot* slot = ShownSlot();
    SceneGraph* scene = SceneGraph::Get();
    const GraphicsManager* graphics = GraphicsManager::Get();
    if (slot == nullptr || scene == nullptr || graphics == nullptr)
        return;
    const int32_t width = graphics->BackBufferWidth();
    const int32_t height = graphics->BackBufferHeight();
    const float targetWidth = float(graphics->RenderTargetWidth());
    const float targetHeight = float(graphics->RenderTargetHeight());
    if (width <= 0 || height <= 0 || targetWidth <= 0.0f || targetHeight <= 0.0f)
        return;
    int32_t totalHeight = 0;
    for (const LineCodeLine& line : slot->lines)
        totalHeight += line.height;
    // The lines are stacked upwards from the bottom margin. At a height of 720 with two lines of
    // 20, top is 650: the band spans 650 to 690 and the second line starts at 670.
    int32_t top = height - totalHeight - kBandBottom;
    // The rectangle takes fractions of the render target, while the text rectangles below stay in
    // pixels.
    scene->DrawDebugRect(0, float(kBandMargin) / targetWidth, float(top) / targetHeight,
                         float(width - kBandMargin) / targetWidth, float(height - kBandBottom) / targetHeight,
                         int32_t(targetWidth), int32_t(targetHeight), kBandColour);
    const Font* font = DebugFont();
    DebugLayer& layer = scene->GetDebugLayer();
    for (const LineCodeLine& line : slot->lines) {
        const char* text = line.text.CStr();
        // A leading '*' marks the name of a line code. Its text is looked up at each draw, so the
        // slot keeps the code and not the words.
        if (text[0] == '*')
            text = LineText(LineCode(text + 1));
        const DebugPixelRect rect{kBandMargin, top, width - kBandMargin, top + line.height};
        // A slash anywhere in the text selects the drawing that handles icons.
        if (std::strchr(text, '/') != nullptr)
            layer.DrawWithIcons(text, font, rect, kLineColour, kLineAlignment);
        else
            layer.Draw(text, font, rect, kLineColour, kLineAlignment);
        top += line.height;
    }
}

// ---- Line codes

void Hud::SetDebugTextLine(const char* text, int32_t priority, bool autoDuration, float duration) {
    // Adds a line to the slot without clearing it. The time belongs to the slot, so each added
    // line restarts it and the last one's duration holds for all of them.
    if (text == nullptr || *text == '\0' || !ValidPriority(priority))
        return;
    LineCodeSlot& slot = m_slots[priority];
    slot.active = true;
    slot.elapsed = 0.0f;
    LineCodeLine line;
    line.text = String(text);
    // Half a second per character: "Reload" has six and stays for 3 s.
    slot.duration = autoDuration ? kSecondsPerCharacter * float(line.text.Length()) : duration;
    // Measured once, so drawing does no layout.
    const GraphicsManager* graphics = GraphicsManager::Get();
    // Takes the margin off both sides, to match the width of the rectangle the line is drawn in:
    // 1280 pixels leave 1200.
    const int32_t wrapWidth = (graphics != nullptr ? int32_t(graphics->BackBufferWidth()) : 0) - 2 * kBandMargin;
    const Font* font = DebugFont();
    line.height = (font != nullptr ? *font : FallbackFont()).MeasureHeight(text, wrapWidth);
    slot.lines.PushBack(std::move(line));
}

void Hud::DisplayLineCode(LineCode lineCode, bool autoDuration, float duration, int32_t priority) {
    DisplayLineCodes(&lineCode, 1, autoDuration, duration, priority);
}

void Hud::DisplayLineCodes(const LineCode* lineCodes, uint32_t count, bool autoDuration, float duration,
                           int32_t priority) {
    if (!ValidPriority(priority))
        return;
    // Clearing comes first, so an empty list or one with only invalid codes leaves the slot empty.
    m_slots[priority].Clear();
    const StringTableManager* tables = StringTableManager::Get();
    for (uint32_t i = 0; i < count; ++i) {
        const LineCode lineCode = lineCodes[i];
        if (!lineCode.IsValid())
            continue;
        if (autoDuration && tables != nullptr) {
            const SoundCue* cue = tables->GetLineCodeCue(lineCode.id);
            if (cue != nullptr && cue->IsValid()) {
                // The first valid cue sets the time and turns the automatic duration off, so the
                // lines after it pass the same length and the slot lasts as long as that cue.
                duration = cue->GetLength();
                autoDuration = false;
            }
        }
        const String text = String::Format("%c%s", '*', lineCode.GetName());
        SetDebugTextLine(text.CStr(), priority, autoDuration, duration);
    }
}

void Hud::DisplayText(const char* text, bool autoDuration, float duration, int32_t priority) {
    if (!ValidPriority(priority))
        return;
    // The old lines go even when text is null or empty, since SetDebugTextLine then adds nothing.
    m_slots[priority].Clear();
    SetDebugTextLine(text, priority, autoDuration, duration);
}

void Hud::ClearLineCodeSlot(int32_t priority) {
    if (ValidPriority(priority))
        m_slots[priority].Clear();
}

void Hud::ClearLineCodeSlots() {
    for (LineCodeSlot& slot : m_slots)
        slot.Clear();
}

// Answers the first line as stored, so a line code comes back as '*' and its name, not as its
// localised text.
String Hud::GetHintText() const {
    if (HintsHidden())
        return String();
    const LineCodeSlot* slot = ShownSlot();
    return slot != nullptr && !slot->lines.IsEmpty() ? slot->lines[0].text : String();
}

// The text is looked up now and not when it is shown, because the suffix has to be joined to the
// finished words.
void Hud::SetFormattedLineCode(LineCode lineCode, const WString& suffix, bool immediate) {
    String text(LineText(lineCode));
    if (!suffix.IsEmpty())
        text.Append(suffix.ToUtf8().CStr());
    if (immediate) {
        // Replaces the message on screen but leaves the queue alone, so waiting messages follow
        // once the short time is over.
        m_systemMessage = text;
        m_systemMessageTimer = kImmediateMessageSeconds;
        SetSystemMessage(m_systemMessage.CStr());
        return;
    }
    m_systemMessageQueue.PushBack(std::move(text));
}

// ---- Subtitles and system messages

void Hud::ShowSubtitleText(LineCode lineCode, float duration) {
    // Stored with the '*' mark of a line code, where SetSubtitle stores its text unchanged.
    m_subtitleText = String::Format("*%s", lineCode.GetName());
    m_subtitleTimer = duration;
}

void Hud::SetSubtitle(const char* text, float seconds) {
    m_subtitleText = String(text != nullptr ? text : "");
    m_subtitleTimer = seconds;
}

void Hud::QueueSystemMessage(const char* text) { m_systemMessageQueue.PushBack(String(text != nullptr ? text : "")); }

// Takes ownership: the previous dialog is deleted here and the last one by the destructor. Setting
// the same dialog again must not delete it, hence the early return.
void Hud::SetDialog(VantorModalDialog* dialog) {
    if (dialog == m_dialog)
        return;
    delete m_dialog;
    m_dialog = dialog;
}

// ---- The stage

bool Hud::IsWidescreenDisplay() {
    const GraphicsManager* graphics = GraphicsManager::Get();
    // Without a graphics manager the display counts as widescreen, so VirtualToScreen uses the
    // full stage width.
    return graphics == nullptr || graphics->IsWidescreen();
}

void Hud::VirtualToScreen(float u, float v, int32_t& x, int32_t& y) {
    // On a narrow display u runs over the middle part of the stage: 0 gives 160, 0.5 gives 640 and
    // 1 gives 1120.
    const float stageX = IsWidescreenDisplay() ? u * kStageWidth : u * kNarrowStageWidth + kNarrowStageLeft;
    // Saturating: a point far off the stage stays far off it.
    x = FloatToInt32Saturating(stageX);
    y = FloatToInt32Saturating(v * kStageHeight);
}

vec2 Hud::ProjectToStage(Entity* entity, const vec3& offset, const ScreenView& camera) {
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    // Without an entity or a transform the answer is the stage's origin, which a caller cannot
    // tell from a point projected there.
    if (transform == nullptr)
        return vec2(0.0f, 0.0f);
    const vec3 projected = Matrix44::TransformProject(camera.viewProjection, transform->GetAbsPosition() + offset);
    int32_t x = 0;
    int32_t y = 0;
    // Maps the projected range of -1 to 1 onto 0 to 1 and turns y over, since the stage counts
    // downwards: a projected y of 1 gives v = 0, the top, and -1 gives v = 1.
    VirtualToScreen((projected.x + 1.0f) * 0.5f, 0.5f - projected.y * 0.5f, x, y);
    return vec2(float(x), float(y));
}

}  // namespace Yx
