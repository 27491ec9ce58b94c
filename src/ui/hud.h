// Hud: the base of every heads-up display. A player entity's controller
// owns one; the mission's and the lobby's HUDs derive from it. The base
// keeps what needs no movie:
//
// - the element mask scripts set and the hide counter that cutscenes and
//   tutorial cards raise;
// - four line-code slots, one per display priority, whose lines are drawn
//   as debug text in a translucent band near the bottom of the screen (the
//   highest active slot wins);
// - the subtitle text and its timer;
// - the queue of system messages, shown one after the other through
//   SetSystemMessage (the subclasses' system display);
// - the HUD's own modal dialog (a subclass makes it; the base deletes it);
// - the placing of world positions on the 1280 x 720 Flash stage.
//
// The virtual operations are how the rest of the game drives any HUD; the
// base's are the plain HUD's behaviour. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/wstring.h"
#include "dialogue/line_codes/line_code.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class Entity;
class VantorModalDialog;
struct ScreenView;

// The elements scripts show and hide (bits of the element mask). The base
// reads only kHUD_Hints.
enum HUDElements : int32_t {
    kHUD_Hints = 1,
    kHUD_Alerts = 2,
    kHUD_Dpad = 4,
    kHUD_Resource = 8,
    kHUD_Health = 16,
    kHUD_Timer = 32,
    kHUD_Compass = 64,
    kHUD_All = 127,
};

// Enters the elements' value names (for text data and scripts). The
// line-code slots are the LineCodeDisplayPriorities of the line codes
// (line_code_ids.h; a higher value wins the display), whose names the line
// codes enter.
void RegisterHudEnums();

struct LineCodeLine {
    // A leading '*' makes the rest a line code's name, translated when drawn.
    String text;
    // Pixels, measured when the line was added.
    int32_t height = 0;
};

struct LineCodeSlot {
    bool active = false;
    Array<LineCodeLine> lines;
    // Seconds.
    float elapsed = 0.0f;
    // Seconds; -1: shown until the slot is cleared.
    float duration = 0.0f;

    // Inactive, no lines, both times 0.
    void Clear();
};

class Hud {
public:
    static constexpr int32_t kSlotCount = 4;
    // The Flash stage the HUD movies are authored for (pixels).
    static constexpr float kStageWidth = 1280.0f;
    static constexpr float kStageHeight = 720.0f;
    // A display at least this much wider than high shows the whole stage;
    // a narrower one its middle 960 pixels.
    static constexpr float kWidescreenAspect = 1.4f;

    // owner: the player entity (its handle referenced while held); null:
    // none.
    explicit Hud(Entity* owner = nullptr);
    // Deletes the dialog, then frees the texts, queue and slots.
    virtual ~Hud();
    Hud(const Hud&) = delete;
    Hud& operator=(const Hud&) = delete;

    // ---- The local player's HUD.
    // Null unless a network session runs a game; then the installed
    // resolver's answer (the player controllers' walk from the local
    // player's entity), else the HUD registered with SetLocal.
    static Hud* GetLocal();
    // Registration of the local HUD (answers the previous one); Registered
    // answers it whether or not a game runs.
    static Hud* SetLocal(Hud* hud);
    static Hud* Registered();
    // Null removes the resolver; answers the previous one.
    using LocalResolver = Hud* (*)();
    static LocalResolver SetLocalResolver(LocalResolver resolver);

    // ---- What drives every HUD (the base's behaviour unless noted).
    // On: elementMask |= mask; off: elementMask &= ~mask.
    virtual void SetElementFlag(uint32_t mask, bool on);
    virtual void SetElements(uint32_t mask) { m_elementMask = mask; }
    // On saves the mask and shows nothing; off restores the saved mask.
    // Calls pair: a second HideAll(true) saves the emptied mask.
    virtual void HideAll(bool on);
    virtual void ReservedHook(int32_t value) {}
    // The game HUDs keep the spoken subtitle's line code and style and
    // show it; empty here.
    virtual void SetSubtitleLineCode(LineCode lineCode, int32_t style) {}
    virtual void ShowSubtitleLineCode(bool on, float duration) {}
    virtual bool IsSubtitleShowing() const { return m_subtitleTimer > 0.0f; }
    // Per frame (dt in seconds); subclasses call it first. Nothing while
    // the screen fade-out is above 0.
    virtual void Update(float dt);
    // Unless the screen is fading out: the line-code text, then PostRender.
    virtual void Render();
    virtual void SetSubtitleMode(int32_t mode) { m_subtitleMode = mode; }
    virtual void Toggle() {}
    virtual void SetEnabled(bool on) {}
    virtual void ShowMainMenu(bool on) {}
    virtual void SetSubtitlesEnabled(bool on) {}
    // False: the message is not taken.
    virtual bool AddTextChatMessage(const WString& senderName, const WString& text) { return false; }
    virtual void SetLocalTextChatMessage(const WString& text) {}
    virtual void SetTextChatMode(bool on) {}
    // Shows text (UTF-8; empty hides) on the system display; empty here.
    virtual void SetSystemMessage(const char* text) {}
    virtual void PostRender() {}
    // The highest active slot's lines in a translucent band through the
    // scene's debug layer with the font "DebugFont".
    virtual void DrawLineCodeText();
    // The chat-input display switch.
    virtual void SetChatInputShown(bool shown) {}

    // ---- Line-code messages (virtual so that recorders see the rules'
    // calls). A priority outside kLCP_Hint..kLCP_High names no slot: the
    // call does nothing.
    // The line's text (empty for a code without one) followed by suffix.
    // Immediate: shown at once for 0.5 s; otherwise queued (the line code
    // -1 queues the suffix alone).
    virtual void SetFormattedLineCode(LineCode lineCode, const WString& suffix, bool immediate);
    virtual void ClearLineCodeSlots();
    // Adds a line (nothing for an empty text) to the slot of priority and
    // marks it active from now: for 0.5 s a character with autoDuration,
    // else duration seconds (-1: until cleared).
    virtual void SetDebugTextLine(const char* text, int32_t priority, bool autoDuration, float duration);
    void DisplayLineCode(LineCode lineCode, bool autoDuration, float duration, int32_t priority);
    // Replaces the slot's lines by the line codes (-1 skipped). While
    // autoDuration holds, a line whose voice cue resolves takes the cue's
    // length and ends autoDuration for it and the lines after.
    void DisplayLineCodes(const LineCode* lineCodes, uint32_t count, bool autoDuration, float duration,
                          int32_t priority);
    // Clears the slot, then SetDebugTextLine.
    void DisplayText(const char* text, bool autoDuration, float duration, int32_t priority);
    void ClearLineCodeSlot(int32_t priority);
    // The first line's stored text (untranslated) of the highest active
    // slot; empty while hints are hidden (mask or hiders) or no slot is
    // active.
    String GetHintText() const;
    const LineCodeSlot& Slot(int32_t priority) const { return m_slots[priority]; }

    // ---- Subtitles and system messages.
    void ShowSubtitleText(LineCode lineCode, float duration);
    void SetSubtitle(const char* text, float seconds);
    const String& SubtitleText() const { return m_subtitleText; }
    float SubtitleTimer() const { return m_subtitleTimer; }
    int32_t SubtitleMode() const { return m_subtitleMode; }
    void QueueSystemMessage(const char* text);
    const String& SystemMessage() const { return m_systemMessage; }
    float SystemMessageTimer() const { return m_systemMessageTimer; }
    const Array<String>& SystemMessageQueue() const { return m_systemMessageQueue; }

    // ---- Elements and hiders.
    uint32_t ElementMask() const { return m_elementMask; }
    // The element is in the mask and nothing hides the HUD.
    bool IsDisplayingElement(uint32_t element) const;
    // Hiders (HUD-hiding cutscene commands, shown tutorial cards) raise and
    // lower the count in pairs; while it is above 0 no hint shows.
    int32_t HideCount() const { return m_hideCount; }
    void AddHider() {
        ++m_hideCount;
        OnHideCountChanged();
    }
    void RemoveHider() {
        --m_hideCount;
        OnHideCountChanged();
    }
    // Told at once: a hider may come and go while the game stands paused
    // and the HUD gets no update.
    virtual void OnHideCountChanged() {}

    // ---- The HUD's modal dialog: takes ownership (a previous one is
    // deleted); null in a plain HUD.
    void SetDialog(VantorModalDialog* dialog);
    VantorModalDialog* Dialog() const { return m_dialog; }
    Entity* Owner() const { return m_owner.Peek(); }
    void SetOwner(Entity* owner) { m_owner.Set(owner); }

    // ---- The Flash stage.
    // Normalised screen coordinates (0 to 1, y down) to stage pixels,
    // truncated toward zero: x = u x 1280 on a widescreen display, else
    // u x 960 + 160; y = v x 720.
    static void VirtualToScreen(float u, float v, int32_t& x, int32_t& y);
    // The entity's absolute position plus offset through the camera's
    // view-projection, on the stage; (0, 0) for a null entity.
    static vec2 ProjectToStage(Entity* entity, const vec3& offset, const ScreenView& camera);
    // The display counts as widescreen (no graphics manager: it does).
    static bool IsWidescreenDisplay();

private:
    static bool ValidPriority(int32_t priority);
    // The highest active slot, or null.
    const LineCodeSlot* ShownSlot() const;
    bool HintsHidden() const;

    EntityRef m_owner;
    LineCodeSlot m_slots[kSlotCount];
    uint32_t m_elementMask = 0;
    uint32_t m_savedElementMask = 0;
    int32_t m_subtitleMode = 0;
    int32_t m_hideCount = 0;
    String m_subtitleText;
    float m_subtitleTimer = 0.0f;
    Array<String> m_systemMessageQueue;
    String m_systemMessage;
    float m_systemMessageTimer = 0.0f;
    VantorModalDialog* m_dialog = nullptr;
};

}  // namespace Yx
