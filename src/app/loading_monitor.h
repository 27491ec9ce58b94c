// LoadingMonitor: keeps a loading screen alive while the main thread stalls.
// It owns the loading movie, the saving-indicator movie and an optional
// scripted loading movie, and runs the "Loading Monitor Thread", which draws
// them at 15 frames per second whenever a screen is requested, or by itself
// when the main thread has gone quiet with the screen faded fully out. The
// main thread sends one heartbeat per frame; a screen started without Held
// ends once the heartbeats run steadily again.
//
// Threading: the main thread calls every public member; the thread runs
// RunIteration. The requested state, the visible flag, the tips, Held and
// the background change only under LoadingLock() (the thread's own
// endings included, so a Start or Stop racing them is never lost). Movie
// changes happen under FlashLock(), always taken after the loading or the
// saving lock. The movies are instances of the Flash manager, created with
// the monitor (when a manager exists) and loaded by Activate; the thread
// advances and captures them itself.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "platform/os/os_sync.h"
#include "render/scene/data/render_settings_data.h"
#include "ui/flash/flash_manager.h"

namespace Yx {

class Thread;

enum LoadingScreenState : int32_t { kLoadingNone = 0, kLoadingScreen = 1, kLoadingScripted = 2 };

inline constexpr int32_t kScriptedLoadingLayer = 65518;
inline constexpr int32_t kLoadingMovieLayer = 65519;
inline constexpr int32_t kSavingMovieLayer = 65520;

// The re-entrant lock of the loading screen; one per process.
OsCriticalSection& LoadingLock();
// True while a loading screen is requested or shown: the application's
// close lock, so the window ignores close requests meanwhile.
bool IsLoadingScreenVisible();

class LoadingMonitor {
public:
    // What the monitor reads from other subsystems. Tests pass their own.
    struct Hooks {
        // Time-stamps and their length; null/0 take the processor counter
        // and SecondsPerCycle().
        uint64_t (*cycleCounter)() = nullptr;
        double secondsPerCycle = 0.0;
        // How long the idle thread waits for a heartbeat before it checks
        // the fade.
        int32_t idleWaitMs = 1980;
        void (*sleep)(uint32_t milliseconds) = nullptr;  // null: OsSleep
        // The scene graph's screen fade (1.0 fully out); null reads 0.
        float (*fadeLevel)() = nullptr;
        // Draws the frame the movies were captured into (snapshot, null
        // when none was made; displayed: how many movies it shows) on the
        // borrowed device; null draws nothing. The monitor releases the
        // snapshot afterwards.
        void (*present)(FlashRenderSnapshot* snapshot, uint32_t displayed) = nullptr;
        // The graphics layer's black texture.
        TextureRef blackTexture;
        // False: no thread; tests drive RunIteration themselves.
        bool startThread = true;
    };

    // The process's monitor (the game application's); null outside
    // Create/Destroy. Create answers the existing one when there is one.
    static LoadingMonitor* Get();
    static LoadingMonitor* Create(const Hooks& hooks);
    // Stops the thread and frees the monitor; nothing without one.
    static void Destroy();

    explicit LoadingMonitor(const Hooks& hooks);
    // Stops and joins the thread, then frees the movies.
    ~LoadingMonitor();
    LoadingMonitor(const LoadingMonitor&) = delete;
    LoadingMonitor& operator=(const LoadingMonitor&) = delete;

    // Loads the loading and saving movies on their layers, hidden. Once.
    void Activate();
    void Heartbeat();
    // Refused before Activate or while a screen is requested. An invalid
    // texture shows the black one. A tip list not given keeps its content.
    // held: the screen stays until Stop (set inside the same locked step, so
    // the thread cannot end it first).
    bool Start(TextureRef texture, bool showTip, const Array<Name>* generalTips, const Array<Name>* specificTips,
               bool held = false);
    // Ends a scripted or held screen; false for a screen that ends itself.
    bool Stop();
    bool StartMovieScreen(uint32_t movieRef);
    bool IsHeld() const;
    void SetHeld(bool held);
    void SetResetBackgroundWhenIdle(bool reset);
    void SetSaving(bool saving);
    void SetBackgroundTexture(TextureRef texture);
    void SetTips(const Array<Name>* generalTips, const Array<Name>* specificTips);
    // Writes the tips into movie's "GeneralTips"/"SpecificTips", dropping
    // elements of earlier, longer lists, then sets "RefreshTips".
    void PushTips(FlashMovieInstance* movie);

    // One pass of the thread body.
    void RunIteration();

    int32_t RequestedState() const { return m_requested.load(std::memory_order_relaxed); }
    bool IsActivated() const { return m_activated.load(std::memory_order_relaxed); }
    TextureRef BackgroundTexture() const;
    FlashMovieInstance* LoadingMovie() const { return m_loadingMovie; }
    FlashMovieInstance* SavingMovie() const { return m_savingMovie; }
    // The thread's; read them only while no thread runs.
    int32_t AppliedState() const { return m_applied; }
    FlashMovieInstance* ScriptedMovie() const { return m_scripted; }
    uint32_t SavingShownTime() const { return m_savingShown; }
    Array<Name> GeneralTips() const;
    Array<Name> SpecificTips() const;

    static constexpr uint32_t kSavingStep = 16;

private:
    int32_t ThreadMain();
    uint64_t Now() const;
    double Seconds(uint64_t cycles) const;
    void SetRequested(int32_t state, bool visible);
    void EnterLoadingScreen();
    void DrawStep();
    void SavingStep();
    static void Release(FlashMovieInstance*& movie);

    Hooks m_hooks;
    Thread* m_thread = nullptr;
    DUIMovieRef m_loadingRef;
    DUIMovieRef m_savingRef;
    FlashMovieInstance* m_loadingMovie = nullptr;
    FlashMovieInstance* m_savingMovie = nullptr;
    FlashMovieInstance* m_scripted = nullptr;
    FlashMovieInstance* m_pendingScripted = nullptr;
    std::atomic<bool> m_activated{false};
    volatile int32_t m_stopRequest = 0;
    OsSemaphore m_heartbeats{0, 2147483647};
    std::atomic<int32_t> m_requested{kLoadingNone};
    int32_t m_applied = kLoadingNone;
    int32_t m_heartbeatCount = 0;
    uint64_t m_lastTick = 0;
    bool m_held = false;
    Array<Name> m_generalTips;
    Array<Name> m_specificTips;
    uint32_t m_scriptedMovieRef = 0xFFFFFFF0u;
    TextureRef m_background;
    bool m_showTip = false;
    std::atomic<bool> m_resetBackgroundWhenIdle{false};
    bool m_saving = false;
    uint32_t m_savingShown = 0;
    uint32_t m_savingClock = 0;
    OsCriticalSection m_savingLock;
};

}  // namespace Yx
