/*
 * Puts a line of text on screen through one process-wide object and a movie loaded on demand.
 * SetMessage goes through EnsureMovie, which reuses the movie while the manager that loaded it
 * lives and otherwise loads another. MovieManager makes that decision for EnsureMovie, Movie and
 * the destructor, so m_movie is not to be used before asking it.
 */
#include "ui/vantor_sys_display.h"

#include "core/name.h"
#include "ui/flash/flash_manager.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

constexpr int32_t kDisplayTextureClass = 3;
VantorSysDisplay* g_display = nullptr;

}  // namespace

VantorSysDisplay* VantorSysDisplay::Create() {
    if (g_display == nullptr)
        g_display = new VantorSysDisplay;
    return g_display;
}

VantorSysDisplay* VantorSysDisplay::Get() { return g_display; }

void VantorSysDisplay::Destroy() {
    delete g_display;
    g_display = nullptr;
}

VantorSysDisplay::~VantorSysDisplay() {
    // A shut-down manager freed the movie with every other: nothing to
    // release, and no call into a manager that is gone.
    if (FlashManager* flash = MovieManager())
        flash->ReleaseMovie(m_movie, false);
    m_movie = nullptr;
}

// A manager with another serial did not load this movie, so the pointer is stale and null is
// answered even though both pointers are set.
FlashManager* VantorSysDisplay::MovieManager() const {
    FlashManager* flash = FlashManager::Get();
    return m_movie != nullptr && flash != nullptr && flash->Serial() == m_movieManager ? flash : nullptr;
}

FlashMovieInstance* VantorSysDisplay::Movie() const { return MovieManager() != nullptr ? m_movie : nullptr; }

bool VantorSysDisplay::EnsureMovie() {
    if (MovieManager() != nullptr)
        return true;
    // Whatever is left here belonged to a manager that is gone, so it is dropped without a
    // release.
    m_movie = nullptr;
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return false;
    m_movieManager = flash->Serial();
    const DUIMovieRef ref = DUIMovieRef::Resolve(kMovieName);
    m_movie =
        flash->LoadMovie(true, kFlashGlobalDialogLayer, flash->CreateMovie(ref, kDisplayTextureClass, false), ref);
    if (m_movie == nullptr)
        return false;
    OsLock lock(FlashLock());
    m_movie->updateGroup = kFlashGroupFrame;
    m_movie->takesInput = false;
    m_movie->SetTransparentBackground(true);
    m_movie->Advance(FlashManager::kStep);
    return true;
}

void VantorSysDisplay::SetMessage(const char* text) {
    static const Name message = Name::Intern("g_Message");
    if (EnsureMovie())
        m_movie->SetString(message, text != nullptr ? text : "");
}

}  // namespace Yx
