/*
 * Draws the newest modal dialog entry with a Flash movie that the first Show loads. Show may run
 * again while the movie is up: it then skips the loading and only rewrites title, body and mode.
 * Show and Hide do nothing without a Flash manager, and both hold the Flash lock while they work
 * on the movie.
 */
#include "app/frontend_dialog.h"

#include "app/frontend.h"
#include "core/trace.h"
#include "ui/flash/flash_manager.h"

namespace Yx {

namespace {

constexpr int32_t kDialogTextureClass = 3;

struct DialogNames {
    Name title = Name::Intern("title");
    Name body = Name::Intern("body");
    Name mode = Name::Intern("mode");
};

// Interned on the first call, so no name is interned during static initialisation.
const DialogNames& DialogVariables() {
    static const DialogNames names;
    return names;
}

}  // namespace

FrontEndDialog::~FrontEndDialog() { Hide(); }

void FrontEndDialog::Show() {
    const ModalDialogEntry* top = Top();
    FlashManager* flash = FlashManager::Get();
    if (top == nullptr || flash == nullptr)
        return;
    OsLock lock(FlashLock());
    if (m_movie == nullptr) {
        const DUIMovieRef ref = DUIMovieRef::Resolve(kFrontEndDialogMovieName);
        FlashMovieInstance* movie = flash->CreateMovie(ref, kDialogTextureClass, true);
        m_movie = flash->LoadMovie(false, kFrontEndLayer, movie, ref);
        if (m_movie == nullptr) {
            // The flag is not reset, so a missing movie is logged once per dialog object, though
            // each later Show tries to load it again.
            if (!m_movieMissingReported)
                Trace::Printf(TT_Default, TL_Warning, "The dialog movie '%s' could not be opened",
                              kFrontEndDialogMovieName);
            m_movieMissingReported = true;
            return;
        }
        m_movie->updateGroup = kFlashGroupFrame;
        m_movie->takesInput = true;
        flash->PushInputFocus(m_movie);
    }
    m_movie->SetWString(DialogVariables().title, std::u16string_view(top->title.CStr(), top->title.Length()));
    m_movie->SetWString(DialogVariables().body, std::u16string_view(top->body.CStr(), top->body.Length()));
    m_movie->SetNumber(DialogVariables().mode, float(top->mode));
}

void FrontEndDialog::Hide() {
    FlashManager* flash = FlashManager::Get();
    if (m_movie == nullptr || flash == nullptr)
        return;
    OsLock lock(FlashLock());
    // Focus goes first, while the instance is still held; after the release the pointer could no
    // longer be handed to PopInputFocus.
    flash->PopInputFocus(m_movie);
    flash->ReleaseMovie(m_movie, true);
}

}  // namespace Yx
