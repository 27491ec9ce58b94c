/*
 * Lets the program drive one movie: setting its variables, moving its timeline and advancing it.
 * The setters take the Flash lock and do nothing while the movie has no view, so they can be
 * called before loading. Named variables go through handles that GetVar caches in the record,
 * while path variables are set directly on the view. Advance shares the manager's update flag and
 * current movie, and restores both.
 */
#include "ui/flash/flash_movie_instance.h"

#include <cmath>

#include "core/memory.h"
#include "platform/flash/kit_value.h"
#include "ui/flash/flash_manager.h"

namespace Yx {

// Being noexcept, a null from the allocator makes the new expression answer null instead of
// running the constructor.
void* FlashMovieInstance::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_TitleMisc); }

void FlashMovieInstance::operator delete(void* block) { Memory::Free(block); }

// Takes no lock itself; the setters hold it around both the lookup and the use. The handle belongs
// to the cache. A name that gives no valid handle is not cached, so the next call tries again.
FlashVarHandle* FlashMovieInstance::GetVar(const Name& name) {
    if (!record.view || name.IsEmpty())
        return nullptr;
    if (FlashMovieRecord::CachedVar* cached = record.handles.Find(name.Entry()))
        return &cached->handle;
    FlashVarHandle handle(record.view.Get(), std::string_view(name.CStr(), name.Length()));
    if (!handle.IsValid())
        return nullptr;
    FlashMovieRecord::CachedVar* slot =
        record.handles.FindOrInsert(name.Entry(), FlashMovieRecord::CachedVar{name, std::move(handle)});
    return slot != nullptr ? &slot->handle : nullptr;
}

void FlashMovieInstance::SetBool(const Name& name, bool value) {
    OsLock lock(FlashLock());
    if (FlashVarHandle* handle = GetVar(name))
        handle->SetBool(value);
}

void FlashMovieInstance::SetNumber(const Name& name, float value) {
    OsLock lock(FlashLock());
    if (FlashVarHandle* handle = GetVar(name))
        handle->SetNumber(double(value));
}

void FlashMovieInstance::SetString(const Name& name, const char* text) {
    OsLock lock(FlashLock());
    if (FlashVarHandle* handle = GetVar(name))
        handle->SetString(text != nullptr ? text : "");
}

void FlashMovieInstance::SetWString(const Name& name, std::u16string_view text) {
    OsLock lock(FlashLock());
    if (FlashVarHandle* handle = GetVar(name))
        handle->SetWString(text);
}

// The value reaches the movie as the number 1 or 0, not as a boolean.
void FlashMovieInstance::SetPathBool(const char* path, bool value) { SetPathNumber(path, value ? 1.0f : 0.0f); }

void FlashMovieInstance::SetPathNumber(const char* path, float value) {
    OsLock lock(FlashLock());
    if (record.view && path != nullptr)
        record.view->SetVariable(path, flashkit::Value::Number(double(value)));
}

bool FlashMovieInstance::GotoLabel(const char* label) {
    OsLock lock(FlashLock());
    return record.view && label != nullptr && record.view->GotoLabel(label);
}

void FlashMovieInstance::GotoFrame(uint32_t frame) {
    OsLock lock(FlashLock());
    if (record.view)
        record.view->GotoFrame(frame);
}

void FlashMovieInstance::SetPlaying(bool playing) {
    OsLock lock(FlashLock());
    if (record.view)
        record.view->SetPlaying(playing);
}

void FlashMovieInstance::SetTransparentBackground(bool transparent) {
    OsLock lock(FlashLock());
    if (transparent == transparentBackground)
        return;
    // Remembered even without a view, when there is nothing yet to apply it to.
    transparentBackground = transparent;
    if (record.view)
        record.view->SetBackgroundAlpha(transparent ? 0.0f : 1.0f);
}

void FlashMovieInstance::Advance(float seconds) {
    // Callers step 1/30 s or 1/15 s; the cap keeps a stall from running on.
    if (!std::isfinite(seconds) || seconds < 0.0f)
        return;
    if (seconds > FlashManager::kMaxStep)
        seconds = FlashManager::kMaxStep;
    FlashManager* manager = FlashManager::Get();
    if (manager == nullptr)
        return;
    {
        OsLock lock(FlashLock());
        if (!manager->KitReady())
            return;
        // Releases from the movie's commands wait until it is done.
        const bool nested = manager->m_inUpdate;
        manager->m_inUpdate = true;
        visible = requestedVisible;
        if (visible && record.view) {
            // Saved because a movie may be advanced while another one is current.
            FlashMovieInstance* previous = manager->m_current;
            manager->SetCurrentMovie(this);
            manager->AdvanceMovie(*this, seconds);
            manager->SetCurrentMovie(previous);
        }
        manager->m_inUpdate = nested;
        // The outer update is still running and works off the releases itself.
        if (nested)
            return;
    }
    // Off the main thread the releases stay queued. Working them off may free this movie, so
    // nothing here may touch a member afterwards.
    if (manager->OnMainThread())
        manager->WorkOffPendingReleases();
}

}  // namespace Yx
