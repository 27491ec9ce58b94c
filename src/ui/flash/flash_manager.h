// FlashManager: the one object through which the program plays Flash
// movies. It owns the kit (set up once, FlashKitState), every movie instance,
// the active movies in drawing order (by layer, lowest first), the movies
// waiting to be freed, the input-focus stack, and the mouse and key events
// the window handed over since the last update.
//
// Frames: the application calls Update twice per frame: group 0 with 1/30 s
// and the fixed-step flag when the Game world ticked, then group 1 with the
// frame's time (fixed-step exactly when group 0 was stepped). A group's
// visible movies advance by 1/30 s at most once per call. CaptureSnapshot
// displays the visible movies into the kit's renderer when a frame is built.
//
// Ownership: Create makes the one manager (after the game's script state,
// with the flash namespace opened there) and Shutdown frees it with every
// movie. Threading: FlashLock() guards the movies, their variables, the kit
// and the lists; it is recursive, and the operations below take it
// themselves. The pad copy, the event queues and the pending releases are
// the main thread's (the thread that called Create); the loading screen's
// thread advances and captures its own movies under the lock.
#pragma once
#include <cstdint>

#include "audio/sound_handle.h"
#include "core/array.h"
#include "input/input_state.h"
#include "platform/flash/kit_handlers.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"
#include "resources/rs_blob.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_resources.h"

struct lua_State;

namespace Yx {

class FlashGameCommandHandler;
class FlashRenderSnapshot;
struct FlashKitState;
struct WindowEvent;

// The one recursive lock over every movie, variable handle, the kit state
// and the manager's lists. Taken after the loading screen's locks.
OsCriticalSection& FlashLock();

// What the manager reads of the input layer; a null member reads the input
// manager (its active pad, or every pad merged when none is active; its
// gamepad mode).
struct FlashInputSource {
    // The raw readings (sticks and buttons) into pad.
    void (*padReadings)(InputState& pad) = nullptr;
    // The gamepad is the device in use: keyboard and mouse input clear it.
    bool (*gamepadActive)() = nullptr;
    // Texts show the gamepad's glyphs (the last input came from a standard
    // pad); keyboard, mouse and other pads clear it.
    bool (*gamepadGlyphs)() = nullptr;
};

class FlashManager {
public:
    // The fixed step of every advance by the update, and the longest dt an
    // update or an outside advance takes (seconds).
    static constexpr float kStep = 1.0f / 30.0f;
    static constexpr float kMaxStep = 1.0f / 15.0f;
    // Each event queue holds at most this many; later ones are dropped.
    static constexpr uint32_t kQueueCapacity = 64;

    static constexpr const char* kKeyIconMovieName = "UI/Flash/PC_Keys/PC_Keys";
    static constexpr const char* kDefaultFontFile = "Data/UI/Fonts/Opt/EnglishFonts.gfx";

    // Asks for "UI/FlashConfig" (priority 100, without waiting), opens the
    // flash namespace in scripts (none: no opening), makes and publishes the
    // manager and asks for the default font file. Null, the error logged,
    // when the opening raised (a global named flash that is not a table) or
    // memory ran out; an existing manager is answered as it is.
    static FlashManager* Create(lua_State* scripts);
    static FlashManager* Get();
    // Which manager this is of the process's (1 for the first made): a
    // holder of a movie tells by it whether the manager that made the movie
    // still exists, even when a later one sits at the same address.
    uint32_t Serial() const { return m_serial; }
    // Releases the key-icon and resident movies, drops the font file, shuts
    // the kit down (every active movie freed) with the render device
    // borrowed, and frees the manager. Nothing without one.
    static void Shutdown();

    FlashManager(const FlashManager&) = delete;
    FlashManager& operator=(const FlashManager&) = delete;

    // ---- The kit.
    // Sets the kit up once (allocators, opener and loader, renderer,
    // handlers, fonts for the text language of the string tables); true for
    // the call that did. LoadMovie calls it when nobody did.
    bool InitKit();
    bool KitReady() const { return m_kitReady; }
    const FlashKitState* KitState() const { return m_kit; }

    // ---- Movies.
    // An instance of the movie resource, its file and textures requested
    // (textures at priorityClass 0-3); the key-icon movie is made with the
    // first one (its textures collected when collectKeyIconTextures). Null
    // for a null reference, a DUIMovie that does not load, or no memory.
    FlashMovieInstance* CreateMovie(DUIMovieRef movie, int32_t priorityClass, bool collectKeyIconTextures);
    // Builds the kit movie of a created instance and makes it active and
    // visible on layer (group 0). Null for a null movie or reference; null,
    // the movie deleted, when the kit cannot read or build it: the caller
    // keeps the answer, never its argument. loadFlag set: the DUIMovie's
    // textures are not collected here. A loaded movie is answered as it is.
    FlashMovieInstance* LoadMovie(bool loadFlag, int32_t layer, FlashMovieInstance* movie, DUIMovieRef ref);
    // Retires movie and sets it to null: a movie never loaded is deleted at
    // once; an active one leaves the active list and is freed at the next
    // update (freeNow: at once). Released inside the update (from a command
    // the movie raised), it stays until the update ends. Null: nothing.
    void ReleaseMovie(FlashMovieInstance*& movie, bool freeNow);
    // Movies created once and released at shut-down (the game's icons).
    void AddResidentMovie(FlashMovieInstance* movie);

    // ---- Input focus: the top (last pushed) movie takes the input.
    // Moves movie to the top. True.
    bool PushInputFocus(FlashMovieInstance* movie);
    // Removes movie wherever it stands; false when it was not there.
    bool PopInputFocus(FlashMovieInstance* movie);
    // Pushes movie only when the stack is empty or movie is its top.
    bool FocusIfTop(FlashMovieInstance* movie);
    FlashMovieInstance* GetInputFocus() const;

    // ---- Frames.
    // dt: seconds (capped at 1/15; negative or not finite counts as 0);
    // group: 0 or 1.
    void Update(float dt, int32_t group, bool fixedStep);
    // Displays the visible movies that have advanced, in list order, into
    // the kit's renderer (movies null takes the active list) and closes the
    // frame's snapshot: answered with one reference for the caller (the
    // scene frame, which renders and releases it); null when the kit is not
    // ready or memory runs out. displayed: how many movies were displayed.
    FlashRenderSnapshot* CaptureSnapshot(uint32_t count = 0, FlashMovieInstance* const* movies = nullptr,
                                         uint32_t* displayed = nullptr);

    // ---- Input from the window (main thread, without the lock).
    // The cursor (client pixels) and the left, right and middle buttons.
    void PostMouseState(int32_t x, int32_t y, bool left, bool right, bool middle);
    // word: the wheel message's word (high half: the signed delta, 120 a
    // notch); three lines per notch.
    void PostMouseWheel(uint32_t word, int32_t x, int32_t y);
    // A key message: virtualKey is the key's interface code (FlashKeyCode);
    // word the message's modifier word.
    void PostKey(bool down, uint32_t virtualKey, uint32_t word);
    // The code a movie sees for a key: the local player's move keys give the
    // arrows; Tab and Right 39, Enter 65, Escape 75, Page Up 76, Page Down
    // 82; Left, Up and Down stay; any other key 0.
    int32_t TranslateNavigationKey(uint32_t virtualKey) const;
    // Feeds a window event to the calls above.
    void RelayWindowEvent(const WindowEvent& event);
    // Answers the previous source.
    FlashInputSource SetInputSource(const FlashInputSource& source);
    // The text markup shows gamepad glyphs rather than keys.
    bool GamepadGlyphs() const;

    // ---- The game's commands.
    // Takes ownership; one installed before is deleted. Null removes it.
    void InstallGameCommandHandler(FlashGameCommandHandler* handler);
    FlashGameCommandHandler* GameCommandHandler() const { return m_gameCommands; }
    // Offers a command of movie, with its argument text, to the game's
    // handler; false when there is none or it declined.
    bool OfferGameCommand(const char* command, const char* arguments, FlashMovieInstance& movie);

    // ---- What others read (under the lock).
    // The movie being loaded or advanced, or null.
    FlashMovieInstance* CurrentMovie() const { return m_current; }
    const Array<FlashMovieInstance*>& ActiveMovies() const { return m_active; }
    FlashMovieInstance* KeyIconMovie() const { return m_keyIconMovie; }
    const Array<FlashMovieInstance*>& ResidentMovies() const { return m_resident; }
    // A visible movie that takes input wants the mouse: the application
    // keeps the system cursor shown.
    bool HoldsCursor() const { return m_wantsCursor; }
    bool BleepEnabled() const { return m_bleepEnabled; }
    void SetBleepEnabled(bool enabled) { m_bleepEnabled = enabled; }
    void SetBlurRequested(bool requested) { m_blurRequested = requested; }
    // 0..2, following the request at 6 a second.
    float BlurAmount() const { return m_blurAmount; }
    void SetTerminateFullScreenBlocking(bool terminate) { m_terminateFullScreenBlocking = terminate; }
    bool TerminateFullScreenBlocking() const { return m_terminateFullScreenBlocking; }
    uint32_t QueuedMouseEvents() const { return m_mouseCount; }
    uint32_t QueuedKeyEvents() const { return m_keyCount; }
    const ControllerState& NavigationState(int32_t group) const { return m_navigation[group]; }
    lua_State* Scripts() const { return m_scripts; }
    // The sound of the line flash.SayLine started last (main thread).
    SoundHandle& LastLine() { return m_lastLine; }
    // The render settings' output value, handed over at start-up.
    void SetRenderOutput(uint32_t value) { m_renderOutput = value; }
    uint32_t RenderOutput() const { return m_renderOutput; }

private:
    friend class FlashMovieInstance;

    explicit FlashManager(lua_State* scripts);
    ~FlashManager();

    bool OnMainThread() const { return OsCurrentThreadId() == m_mainThread; }
    void SetCurrentMovie(FlashMovieInstance* movie);
    bool PrepareMovie(FlashMovieInstance& movie, DUIMovieRef ref, int32_t priorityClass, bool collectTextures);
    void CollectTextures(FlashMovieInstance& movie, const DUIMovie& dui, int32_t priorityClass);
    // Drops every kit object and reference of movie and deletes it.
    void DestroyMovie(FlashMovieInstance* movie);
    void FreeToFreeList();
    void WorkOffPendingReleases();
    void FitToScreen(FlashMovieInstance& movie);
    void AdvanceMovie(FlashMovieInstance& movie, float seconds);
    void ShutdownKit();
    void SetUpFonts();

    // Input (23.107).
    void QueueMouse(const flashkit::Event& event);
    void QueueKey(const flashkit::Event& event);
    void SendNavigation(FlashMovieInstance& movie, int32_t group);
    void DeliverEvents(FlashMovieInstance& movie);
    void ReadPad(InputState& pad) const;
    bool GamepadActive() const;

    flashkit::Event m_mouseEvents[kQueueCapacity];
    flashkit::Event m_keyEvents[kQueueCapacity];
    uint32_t m_mouseCount = 0;
    uint32_t m_keyCount = 0;
    bool m_eventsDelivered = false;
    bool m_kitReady = false;
    FlashMovieInstance* m_current = nullptr;
    FlashKitState* m_kit = nullptr;
    Array<FlashMovieInstance*> m_active;
    Array<FlashMovieInstance*> m_toFree;
    // Releases asked for inside the update: without and with free-now.
    Array<FlashMovieInstance*> m_pendingRelease;
    Array<FlashMovieInstance*> m_pendingFreeNow;
    lua_State* m_scripts;
    bool m_inUpdate = false;
    bool m_bleepEnabled = false;
    Array<FlashMovieInstance*> m_focus;
    float m_groupTimers[2] = {0.0f, 0.0f};
    ControllerState m_navigation[2];
    bool m_blurRequested = false;
    float m_blurAmount = 0.0f;
    BlobRef m_defaultFontFile;
    FlashMovieInstance* m_keyIconMovie = nullptr;
    bool m_keyIconMissingReported = false;
    Array<FlashMovieInstance*> m_resident;
    FlashGameCommandHandler* m_gameCommands = nullptr;
    bool m_terminateFullScreenBlocking = false;
    int32_t m_lastButtons[3] = {0, 0, 0};
    int32_t m_lastMouse[2] = {0, 0};
    bool m_wantsCursor = false;
    FlashInputSource m_input;
    uint32_t m_renderOutput = 0;
    SoundHandle m_lastLine;
    OsThreadId m_mainThread;
    uint32_t m_serial = 0;
};

}  // namespace Yx
