/*
 * Creates the interface's movies, steps them at a fixed rate, records them for drawing and
 * destroys them. CreateMovie starts the file and texture loads, LoadMovie builds the view and
 * inserts the movie by layer into m_active, Update gives it input and advances it, and
 * CaptureSnapshot displays what has advanced. Loaded movies released during an update wait on
 * pending lists; at other times they go through m_toFree to DestroyMovie. The lists and the kit
 * are shared under FlashLock(). Create must come first, and Shutdown frees the movies before the
 * kit's objects.
 */
#include "ui/flash/flash_manager.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/hash.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/script/script_function_registry.h"
#include "platform/os/os_time.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "resources/rs_instance_mgr.h"
#include "ui/flash/flash_command_handler.h"
#include "ui/flash/flash_file_opener.h"
#include "ui/flash/flash_game_command_handler.h"
#include "ui/flash/flash_kit_handlers.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_render_snapshot.h"

namespace Yx {

namespace {

FlashManager* g_flashManager = nullptr;

// Priority classes (0-3) of the requests the manager makes.
constexpr int32_t kKeyIconTextureClass = 3;
constexpr int32_t kLoadTextureClass = 3;
constexpr int32_t kFileClass = 1;
constexpr int32_t kConfigClass = 1;
// The kit's scale mode and alignment of every view.
constexpr uint32_t kViewScaleMode = 3;
constexpr uint32_t kViewAlignment = 0;
// The blur follows its request at this many units a second, up to this.
constexpr float kBlurRate = 6.0f;
// At 6 units a second the blur needs a third of a second to go from 0 to 2, and as long to fade
// again.
constexpr float kMaxBlur = 2.0f;

// The text after the last "\" or "/".
String BaseName(const char* path) {
    // "ui\menu/main.x" gives "main.x". A path without a separator comes back whole, and one that
    // ends in a separator gives an empty string.
    const char* base = path;
    for (const char* c = path; *c != 0; ++c)
        if (*c == '\\' || *c == '/')
            base = c + 1;
    return String(base);
}

bool Contains(const Array<FlashMovieInstance*>& list, const FlashMovieInstance* movie) {
    for (const FlashMovieInstance* entry : list)
        if (entry == movie)
            return true;
    return false;
}

// Takes out the first match only, which is enough because the lists hold a movie at most once. The
// result tells the caller whether the movie was on the list.
bool RemoveFrom(Array<FlashMovieInstance*>& list, const FlashMovieInstance* movie) {
    for (uint32_t i = 0; i < list.Count(); ++i) {
        if (list[i] == movie) {
            list.RemoveAt(i);
            return true;
        }
    }
    return false;
}

}  // namespace

// The lock has to be re-entrant: LoadMovie, for one, holds it while calling InitKit and
// DestroyMovie, which both take it again.
OsCriticalSection& FlashLock() {
    // Never destroyed: a movie released late in the exit still takes it.
    static OsCriticalSection* lock = new OsCriticalSection;
    return *lock;
}

FlashManager::FlashManager(lua_State* scripts) : m_scripts(scripts), m_mainThread(OsCurrentThreadId()) {}

// The manager owns the installed game command handler, and installing null deletes it.
FlashManager::~FlashManager() { InstallGameCommandHandler(nullptr); }

FlashManager* FlashManager::Create(lua_State* scripts) {
    // A second call returns the existing manager and ignores its argument.
    if (g_flashManager != nullptr)
        return g_flashManager;
    const FlashConfigRef config = FlashConfigRef::Resolve(kFlashConfigName);
    if (config.IsValid() && !config.IsLoaded())
        config.Preload(kConfigClass);
    // A script that took the name flash leaves the movies without their
    // calls: start-up ends (RegisterNamespace reports the conflict).
    if (scripts != nullptr && !ScriptHost::RegisterNamespace(scripts, g_scriptFunctions_flash))
        return nullptr;
    void* block = Memory::New(sizeof(FlashManager), kMEMTAG_Flash);
    if (block == nullptr)
        return nullptr;
    // Built in place in a block from Memory::New, so Shutdown must pair an explicit destructor
    // call with Memory::Free rather than use delete.
    auto* manager = new (block) FlashManager(scripts);
    static uint32_t s_serial = 0;
    // The first manager gets 1, and one created after a Shutdown gets the next number, so the two
    // can be told apart.
    manager->m_serial = ++s_serial;
    g_flashManager = manager;
    // Referenced only so that it loads early; the kit's set-up drops it.
    manager->m_defaultFontFile = ResolveFlashFile(kDefaultFontFile);
    if (manager->m_defaultFontFile.IsValid()) {
        manager->m_defaultFontFile.AddRef();
        Rs_RequestBlobAtPriority(manager->m_defaultFontFile, kFileClass);
    }
    return manager;
}

FlashManager* FlashManager::Get() { return g_flashManager; }

void FlashManager::Shutdown() {
    FlashManager* manager = g_flashManager;
    if (manager == nullptr)
        return;
    {
        OsLock lock(FlashLock());
        manager->ReleaseMovie(manager->m_keyIconMovie, true);
        // The loop variable refers to the array's own entries, so ReleaseMovie nulls each one as
        // it takes the movie. Clear then drops only null pointers.
        for (FlashMovieInstance*& movie : manager->m_resident)
            manager->ReleaseMovie(movie, true);
        manager->m_resident.Clear();
        manager->m_defaultFontFile.Release();
        manager->m_defaultFontFile = BlobRef();
        // The kit drops its textures and definitions on the device.
        DeviceBorrow borrow;
        manager->ShutdownKit();
    }
    // Cleared before the destructor runs, so Get() no longer hands out an object that is being
    // destroyed.
    g_flashManager = nullptr;
    manager->~FlashManager();
    Memory::Free(manager);
}

// Changes go through here so that the command handler's current movie stays in step with
// m_current. It also works before the kit exists, when just m_current is set.
void FlashManager::SetCurrentMovie(FlashMovieInstance* movie) {
    m_current = movie;
    if (m_kit != nullptr && m_kit->commandHandler != nullptr)
        m_kit->commandHandler->SetCurrentMovie(movie);
}

// ---- Creating and loading

FlashMovieInstance* FlashManager::CreateMovie(DUIMovieRef ref, int32_t priorityClass, bool collectKeyIconTextures) {
    if (!ref.IsValid())
        return nullptr;
    // Tested again under the lock, since another thread may have made the icons between the two
    // tests. A failure here does not stop the movie the caller asked for.
    if (m_keyIconMovie == nullptr) {
        OsLock lock(FlashLock());
        if (m_keyIconMovie == nullptr) {
            auto* icons = new FlashMovieInstance;
            if (icons != nullptr && PrepareMovie(*icons, DUIMovieRef::Resolve(kKeyIconMovieName), kKeyIconTextureClass,
                                                 collectKeyIconTextures)) {
                m_keyIconMovie = icons;
            } else {
                // Tried again with the next movie; said once.
                DestroyMovie(icons);
                if (!m_keyIconMissingReported)
                    Trace::Printf(TT_Gui, TL_Warning, "Flash: the key-icon movie '%s' could not be created",
                                  kKeyIconMovieName);
                m_keyIconMissingReported = true;
            }
        }
    }
    auto* movie = new FlashMovieInstance;
    if (movie == nullptr)
        return nullptr;
    // The movie returned is only prepared: it has no view and is not in m_active until LoadMovie
    // has taken it.
    if (!PrepareMovie(*movie, ref, priorityClass, true)) {
        DestroyMovie(movie);
        return nullptr;
    }
    return movie;
}

bool FlashManager::PrepareMovie(FlashMovieInstance& movie, DUIMovieRef ref, int32_t priorityClass,
                                bool collectTextures) {
    const DUIMovie* dui = ref.Get();
    if (dui == nullptr)
        return false;
    if (collectTextures)
        CollectTextures(movie, *dui, priorityClass);
    // This group together with an empty file name is how ReleaseMovie recognises a movie that was
    // never loaded.
    movie.updateGroup = kFlashGroupUnloaded;
    movie.filesPending = true;
    const BlobRef file = ResolveFlashFile(dui->flashFile.CStr());
    if (file.IsValid()) {
        // This reference is given up by LoadMovie once the kit has read the file, or by
        // DestroyMovie if loading never gets that far.
        file.AddRef();
        Rs_RequestBlobAtPriority(file, kFileClass);
        movie.file = file;
    }
    return true;
}

void FlashManager::CollectTextures(FlashMovieInstance& movie, const DUIMovie& dui, int32_t priorityClass) {
    for (const TextureRef& texture : dui.textures) {
        if (!texture.IsValid())
            continue;
        movie.textures.PushBack(texture);
        // One reference for each entry in movie.textures, which DestroyMovie gives back one by
        // one. A texture listed twice is entered and counted twice, so the numbers still match.
        texture.AddRef();
        texture.Preload(priorityClass);
    }
}

FlashMovieInstance* FlashManager::LoadMovie(bool loadFlag, int32_t layer, FlashMovieInstance* movie, DUIMovieRef ref) {
    // Only this early exit leaves the movie with the caller. Every later failure destroys it, so
    // after a null result for a valid movie and reference the caller's pointer must not be used
    // again.
    if (movie == nullptr || !ref.IsValid())
        return nullptr;
    {
        // Loaded already: it is in the active list once.
        OsLock lock(FlashLock());
        if (movie->IsLoaded())
            return movie;
    }
    const DUIMovie* dui = ref.Get();
    if (dui == nullptr) {
        DestroyMovie(movie);
        return nullptr;
    }
    movie->updateGroup = kFlashGroupTick;
    movie->loadFlag = loadFlag;
    movie->fileName = BaseName(dui->flashFile.CStr());
    movie->layer = layer;
    movie->filesPending = false;
    // Fills the list only if preparation left it empty; otherwise the same textures would be
    // entered and referenced a second time.
    if (!loadFlag && movie->textures.IsEmpty())
        CollectTextures(*movie, *dui, kLoadTextureClass);
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get()) {
        for (const TextureRef& texture : movie->textures)
            if (!texture.IsLoaded())
                resources->RequestInstance(texture.Row(), Texture::StaticRsDescriptor(), kRsPriorityBlocking, false,
                                           true, false);
    }

    const String path = FlashFilePath(dui->flashFile.CStr());
    OsLock lock(FlashLock());
    if (!m_kitReady)
        InitKit();
    if (!m_kitReady) {
        DestroyMovie(movie);
        return nullptr;
    }
    // Movies released earlier without freeNow are destroyed before the new one takes its memory.
    FreeToFreeList();
    FlashMovieRecord& record = movie->record;
    // Must succeed before FitToScreen, which falls back on the stage size in record.info.
    if (!m_kit->loader->GetMovieInfo(path.CStr(), record.info)) {
        DestroyMovie(movie);
        return nullptr;
    }
    // A movie loaded from a command keeps the sender current for the rest.
    FlashMovieInstance* previous = m_current;
    // Set before the definition and view are made, so that commands sent meanwhile count as this
    // movie's.
    SetCurrentMovie(movie);
    flashkit::MovieDef* def;
    {
        // The kit makes the movie's textures.
        DeviceBorrow borrow;
        def = m_kit->loader->CreateMovie(path.CStr());
    }
    record.def = flashkit::Ref<flashkit::MovieDef>::Adopt(def);
    if (def != nullptr) {
        def->SetCommandHandler(m_kit->commandHandler);
        def->SetUserEventHandler(m_kit->userEvents);
        record.view = flashkit::Ref<flashkit::MovieView>::Adopt(def->CreateView());
    }
    // Covers a missing definition as well, since the view is then never made. The previous movie
    // is made current first, because DestroyMovie would otherwise reset the current movie to null.
    if (!record.view) {
        SetCurrentMovie(previous);
        DestroyMovie(movie);
        return nullptr;
    }
    flashkit::MovieView& view = *record.view;
    // Transparent black until the owner makes it opaque.
    view.SetBackgroundAlpha(movie->transparentBackground ? 0.0f : 1.0f);
    view.SetBackgroundColor(0);
    FitToScreen(*movie);
    view.SetScaleMode(kViewScaleMode);
    view.SetAlignment(kViewAlignment);
    movie->visible = true;
    movie->requestedVisible = true;
    // Tells the new view where the mouse is, which it would otherwise learn only from the next
    // movement.
    view.HandleEvent(flashkit::Event::Mouse(flashkit::kEventMouseMove, m_lastMouse[0], m_lastMouse[1]));
    // By layer; a movie joins after those of its layer.
    m_active.PushBack(movie);
    // With layers 1, 3, 3, 5 in the list, a new movie of layer 3 moves ahead of the 5 and stops
    // behind the second 3. CaptureSnapshot displays in this order, so higher layers come later.
    for (uint32_t at = m_active.Count() - 1; at > 0 && m_active[at - 1]->layer > layer; --at) {
        m_active[at] = m_active[at - 1];
        m_active[at - 1] = movie;
    }
    SetCurrentMovie(previous);
    // The kit has read the file.
    movie->file.Release();
    movie->file = BlobRef();
    // With the timers at zero, the next Update of either group runs a step at once, whatever its
    // dt.
    m_groupTimers[0] = 0.0f;
    m_groupTimers[1] = 0.0f;
    return movie;
}

void FlashManager::FitToScreen(FlashMovieInstance& movie) {
    flashkit::Viewport viewport;
    viewport.bufferWidth = GraphicsManager::GetBackBufferWidth();
    viewport.bufferHeight = GraphicsManager::GetBackBufferHeight();
    if (const GraphicsManager* graphics = GraphicsManager::Get())
        movie.widescreen = graphics->IsWidescreen();
    // Without a device the stage's own size stands in for the back buffer.
    if (viewport.bufferWidth == 0 || viewport.bufferHeight == 0) {
        viewport.bufferWidth = int32_t(movie.record.info.width);
        viewport.bufferHeight = int32_t(movie.record.info.height);
    }
    viewport.width = viewport.bufferWidth;
    viewport.height = viewport.bufferHeight;
    movie.record.viewport = viewport;
    if (flashkit::MovieView* view = movie.View())
        view->SetViewport(viewport);
}

void FlashManager::AddResidentMovie(FlashMovieInstance* movie) {
    if (movie == nullptr)
        return;
    OsLock lock(FlashLock());
    // Shutdown releases each entry, so a movie entered twice would be released twice.
    if (!Contains(m_resident, movie))
        m_resident.PushBack(movie);
}

// ---- Releasing

void FlashManager::ReleaseMovie(FlashMovieInstance*& movie, bool freeNow) {
    // A movie that was never loaded is destroyed at once. During an update a loaded one is put on
    // a pending list. Otherwise it leaves m_active for m_toFree, and is destroyed now with freeNow
    // or at the next FreeToFreeList without it.
    if (movie == nullptr)
        return;
    FlashMovieInstance* target = movie;
    // Every path clears the holder's pointer: the movie is the manager's now.
    movie = nullptr;
    // No button stays pressed in the kit. The queues are the main thread's.
    if (OnMainThread()) {
        QueueMouse(flashkit::Event::Mouse(flashkit::kEventMouseMove, m_lastMouse[0], m_lastMouse[1]));
        QueueMouse(flashkit::Event::Mouse(flashkit::kEventMouseUp, m_lastMouse[0], m_lastMouse[1], 0));
    }
    OsLock lock(FlashLock());
    if (target->fileName.IsEmpty() && target->updateGroup == kFlashGroupUnloaded) {
        DestroyMovie(target);
        return;
    }
    // The lock alone does not protect the update loop, since a command handled inside it runs on
    // the thread that holds the lock. The loop works on raw pointers, so nothing it may still
    // visit can be destroyed here.
    if (m_inUpdate) {
        // Once on one list, so that two holders cannot free it twice.
        if (Contains(m_pendingFreeNow, target))
            return;
        // Immediate release wins: a movie already waiting on m_pendingRelease moves over, while a
        // plain release after an immediate one is ignored by the test above.
        if (freeNow) {
            RemoveFrom(m_pendingRelease, target);
            m_pendingFreeNow.PushBack(target);
        } else if (!Contains(m_pendingRelease, target)) {
            m_pendingRelease.PushBack(target);
        }
        return;
    }
    // A movie already moved to m_toFree is no longer in m_active, so releasing it again does not
    // queue it twice.
    if (RemoveFrom(m_active, target)) {
        target->visible = false;
        target->requestedVisible = false;
        m_toFree.PushBack(target);
    }
    if (freeNow)
        FreeToFreeList();
}

void FlashManager::WorkOffPendingReleases() {
    Array<FlashMovieInstance*>* lists[2] = {&m_pendingFreeNow, &m_pendingRelease};
    for (uint32_t i = 0; i < 2; ++i) {
        while (true) {
            FlashMovieInstance* movie;
            {
                OsLock lock(FlashLock());
                // Stops while an update runs, because ReleaseMovie would put the movie straight
                // back on its list and this loop would not end. Each entry is removed before its
                // release for the same reason.
                if (m_inUpdate || lists[i]->IsEmpty())
                    break;
                movie = lists[i]->Back();
                lists[i]->RemoveAt(lists[i]->Count() - 1);
            }
            ReleaseMovie(movie, i == 0);
        }
    }
}

void FlashManager::FreeToFreeList() {
    // Callers hold FlashLock().
    while (!m_toFree.IsEmpty()) {
        FlashMovieInstance* movie = m_toFree.Back();
        m_toFree.RemoveAt(m_toFree.Count() - 1);
        DestroyMovie(movie);
    }
}

// Does not touch m_active, m_resident, m_toFree or the pending lists, so the movie must be off
// them before it gets here. It can be in any stage of loading, even just constructed.
void FlashManager::DestroyMovie(FlashMovieInstance* movie) {
    if (movie == nullptr)
        return;
    OsLock lock(FlashLock());
    FlashMovieRecord& record = movie->record;
    // Images and video are detached while the view still exists. The handles then go before the
    // view, and the view before the definition that made it.
    movie->RestoreAllImages();
    movie->DetachVideoBackground();
    RemoveFrom(m_focus, movie);
    if (m_current == movie)
        SetCurrentMovie(nullptr);
    record.handles.Clear();
    record.view.Reset();
    record.def.Reset();
    movie->filesPending = true;
    for (const TextureRef& texture : movie->textures)
        texture.Release();
    movie->textures.Clear();
    movie->file.Release();
    movie->file = BlobRef();
    delete movie;
}

// ---- Input focus

bool FlashManager::PushInputFocus(FlashMovieInstance* movie) {
    if (movie == nullptr)
        return false;
    OsLock lock(FlashLock());
    // The last entry has the focus. Removing the movie first moves it to the top instead of
    // entering it twice.
    RemoveFrom(m_focus, movie);
    m_focus.PushBack(movie);
    return true;
}

bool FlashManager::PopInputFocus(FlashMovieInstance* movie) {
    OsLock lock(FlashLock());
    // Takes the movie out wherever it stands, not just from the top, and returns false if it was
    // not there.
    return RemoveFrom(m_focus, movie);
}

bool FlashManager::FocusIfTop(FlashMovieInstance* movie) {
    OsLock lock(FlashLock());
    // With A below B on the stack, A is refused and B succeeds without a change. On an empty stack
    // any movie gets the focus.
    if (movie == nullptr || (!m_focus.IsEmpty() && m_focus.Back() != movie))
        return false;
    return PushInputFocus(movie);
}

FlashMovieInstance* FlashManager::GetInputFocus() const {
    OsLock lock(FlashLock());
    return m_focus.IsEmpty() ? nullptr : m_focus.Back();
}

// ---- Frames

void FlashManager::Update(float dt, int32_t group, bool fixedStep) {
    // The group indexes m_groupTimers and m_navigation below, so other values must stop here.
    if (group != kFlashGroupTick && group != kFlashGroupFrame)
        return;
    // A NaN or infinite step would otherwise stay in the blur amount or the timer of later calls.
    if (!std::isfinite(dt) || dt < 0.0f)
        dt = 0.0f;
    if (dt > kMaxStep)
        dt = kMaxStep;
    // Done ahead of the timer's early return, so the blur moves with each frame-group call and not
    // just with each step.
    if (group == kFlashGroupFrame) {
        if (m_blurRequested)
            m_blurAmount = std::fmin(m_blurAmount + dt * kBlurRate, kMaxBlur);
        else
            m_blurAmount = std::fmax(m_blurAmount - dt * kBlurRate, 0.0f);
    }
    float& timer = m_groupTimers[group];
    if (fixedStep) {
        timer = kStep;
    } else {
        // With 0.010 left and a dt of 0.016 the timer falls to -0.006, one step runs, and the
        // timer becomes kStep - 0.006. Carrying the overshoot keeps the average rate; a call never
        // runs more than one step.
        timer -= dt;
        if (timer > 0.0f)
            return;
        timer += kStep;
    }
    if (OnMainThread()) {
        InputState pad;
        ReadPad(pad);
        ControllerState& navigation = m_navigation[group];
        std::memcpy(navigation.current.stick, pad.stick, sizeof pad.stick);
        std::memcpy(navigation.current.buttons, pad.buttons, sizeof pad.buttons);
        navigation.Update(kStep);
    }
    {
        OsLock lock(FlashLock());
        if (!m_kitReady)
            return;
        m_inUpdate = true;
        FreeToFreeList();
        m_eventsDelivered = false;
        bool keepEvents = false;
        const bool gamepad = GamepadActive();
        // Releases wait until the loop ends, so the list does not shrink;
        // a movie loaded from a command waits for the next update.
        const Array<FlashMovieInstance*> movies = m_active;
        for (FlashMovieInstance* movie : movies) {
            if (movie->fitToScreen)
                FitToScreen(*movie);
            // A change of visibility requested since the last step takes effect here, before input
            // and advancing.
            movie->visible = movie->requestedVisible;
            if (movie->takesInput) {
                if (!movie->visible)
                    continue;
                // Decided before the group test, so a visible input movie of the other group also
                // keeps the queued events until its own update can deliver them.
                keepEvents = !gamepad;
            }
            if (!movie->visible || movie->updateGroup != group || !movie->View())
                continue;
            SetCurrentMovie(movie);
            FlashMovieRecord& record = movie->record;
            // A new movie has to finish one pass, which clears notYetUpdated below, before it
            // receives input.
            if (movie->takesInput && record.advancedOnce && !record.notYetUpdated) {
                if (m_focus.IsEmpty() || m_focus.Back() == movie) {
                    SendNavigation(*movie, group);
                    DeliverEvents(*movie);
                    movie->mouseParked = false;
                } else if (!movie->mouseParked) {
                    // Moves any hover state off a movie without the focus.
                    movie->View()->HandleEvent(flashkit::Event::Mouse(flashkit::kEventMouseMove, -32, -32));
                    movie->mouseParked = true;
                }
            }
            AdvanceMovie(*movie, kStep);
            movie->ServiceVideo();
            record.notYetUpdated = false;
        }
        SetCurrentMovie(nullptr);
        // Events are dropped once delivered, or when no visible movie waits for them. Otherwise
        // they stay queued for a later update.
        if (m_eventsDelivered || !keepEvents) {
            m_mouseCount = 0;
            m_keyCount = 0;
        }
        m_wantsCursor = keepEvents;
        m_inUpdate = false;
    }
    // Runs after the lock's scope has ended and m_inUpdate is false again, so the waiting releases
    // now go through.
    if (OnMainThread())
        WorkOffPendingReleases();
}

void FlashManager::AdvanceMovie(FlashMovieInstance& movie, float seconds) {
    const uint64_t start = OsReadCycleCounter();
    movie.View()->Advance(seconds);
    // CaptureSnapshot skips a movie until this is set, so a view is not displayed before its first
    // advance.
    movie.record.advancedOnce = true;
    movie.advanceCycles += OsReadCycleCounter() - start;
    ++movie.advanceCount;
}

FlashRenderSnapshot* FlashManager::CaptureSnapshot(uint32_t count, FlashMovieInstance* const* movies,
                                                   uint32_t* displayedOut) {
    OsLock lock(FlashLock());
    if (displayedOut != nullptr)
        *displayedOut = 0;
    if (!m_kitReady)
        return nullptr;
    // A null list stands for the active movies in layer order, and the count passed in is then
    // ignored.
    if (movies == nullptr) {
        movies = m_active.Data();
        count = m_active.Count();
    }
    FlashRecordingRenderer& renderer = *m_kit->renderer;
    // The frame is begun and ended even if no movie qualifies, so the snapshot can be of an empty
    // frame.
    renderer.BeginFrame();
    uint32_t displayed = 0;
    for (uint32_t i = 0; i < count; ++i) {
        FlashMovieInstance* movie = movies[i];
        if (movie == nullptr || !movie->visible || !movie->record.advancedOnce || movie->View() == nullptr)
            continue;
        movie->View()->Display();
        ++displayed;
    }
    renderer.EndFrame();
    if (displayedOut != nullptr)
        *displayedOut = displayed;
    return renderer.CaptureSnapshot();
}

// ---- The game's commands

void FlashManager::InstallGameCommandHandler(FlashGameCommandHandler* handler) {
    // Without this test, installing the same handler again would delete it and keep a dangling
    // pointer.
    if (handler == m_gameCommands)
        return;
    delete m_gameCommands;
    m_gameCommands = handler;
}

bool FlashManager::OfferGameCommand(const char* command, const char* arguments, FlashMovieInstance& movie) {
    if (m_gameCommands == nullptr || command == nullptr)
        return false;
    // For "OpenDoor(3)" the name ends at the bracket and the hash covers the 8 characters of
    // "OpenDoor". Without a bracket the whole text is hashed. The handler still receives the full
    // command along with the end of the name.
    const char* nameEnd = std::strchr(command, '(');
    if (nameEnd == nullptr)
        nameEnd = command + std::strlen(command);
    return m_gameCommands->HandleCommand(HashStringN(command, size_t(nameEnd - command)), command, nameEnd,
                                         arguments != nullptr ? arguments : "", movie);
}

}  // namespace Yx
