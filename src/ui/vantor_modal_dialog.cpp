/*
 * Shows the newest queued entry in a Flash movie and holds the game still around it. Show takes
 * what an opening needs through Open, loads the movie with LoadMovie and copies the entry into it
 * with WriteEntry; later calls write again when the queue's revision has moved. The taken flags
 * and m_mode record what the opening took, and Close undoes it from those records rather than from
 * the queue, which may have changed since.
 */
#include "ui/vantor_modal_dialog.h"

#include <string_view>

#include "core/name.h"
#include "core/trace.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "ui/flash/flash_manager.h"
#include "ui/main_menu.h"
#include "ui/ui_services.h"

namespace Yx {

namespace {

constexpr int32_t kDialogTextureClass = 3;

struct AlertBoxVariables {
    Name title = Name::Intern("g_sTitle");
    Name body = Name::Intern("g_sBody");
    Name mode = Name::Intern("g_iMode");
    Name handle = Name::Intern("g_iHandle");
};

const AlertBoxVariables& Variables() {
    static const AlertBoxVariables names;
    return names;
}

std::u16string_view View(const WString& text) { return std::u16string_view(text.CStr(), text.Length()); }

// Hides (or shows again) what the menu shows under a dialog.
void ShowMenuUnderneath(bool shown) {
    // The screen is looked up at each call, and a screen other than these two is left alone.
    MainMenu& menu = MainMenu::Get();
    if (menu.Screen() == MainMenu::kPauseMenuScreen)
        menu.SetPauseMenuShown(shown);
    else if (menu.Screen() == MainMenu::kLeaderboardsScreen)
        menu.SetScreenMovieShown(shown);
}

}  // namespace

VantorModalDialog::~VantorModalDialog() { Close(); }

// m_opened and m_movie are separate steps: after a failed load m_opened stays true, so the next
// call goes straight to LoadMovie. With a movie up, an unchanged revision means there is nothing
// to write.
void VantorModalDialog::Show() {
    const ModalDialogEntry* top = Top();
    if (top == nullptr)
        return;
    if (m_movie == nullptr) {
        if (!m_opened)
            Open(*top);
        if (!LoadMovie())
            return;
    } else if (m_shown && m_shownRevision == Revision()) {
        return;
    }
    WriteEntry(*top);
}

void VantorModalDialog::Open(const ModalDialogEntry& entry) {
    // Taken once per opening, however often the load is tried.
    m_opened = true;
    // Close reads this copy, so a newer entry with another mode cannot unbalance the menu block.
    m_mode = entry.mode;
    m_pausing = entry.pause;
    if (m_mode == kMenuMode) {
        MainMenu::Get().SetMenusBlocked(true);
        ShowMenuUnderneath(false);
    }
    // With the game already paused and no pause flag on the entry, no request is made and
    // m_pauseTaken stays false, so Close releases nothing.
    if (IsNetSessionActive() && (!UiGamePaused() || m_pausing)) {
        UiRequestSessionPause();
        m_pauseTaken = true;
    }
    InputManager& input = InputManager::Get();
    // A negative pad falls back to slot 0. The number is kept because the active pad may differ by
    // the time Close runs.
    m_blockedPad = input.ActivePad() >= 0 ? input.ActivePad() : 0;
    m_inputBlockTaken = input.Block(m_blockedPad);
}

bool VantorModalDialog::LoadMovie() {
    FlashManager* flash = FlashManager::Get();
    if (flash == nullptr)
        return false;
    const DUIMovieRef ref = DUIMovieRef::Resolve(kMovieName);
    FlashMovieInstance* movie = flash->CreateMovie(ref, kDialogTextureClass, false);
    m_movie = flash->LoadMovie(true, m_layer, movie, ref);
    if (m_movie == nullptr) {
        if (!m_loadFailureReported)
            Trace::Printf(TT_Gui, TL_Warning, "The dialog movie '%s' could not be loaded; trying again", kMovieName);
        m_loadFailureReported = true;
        return false;
    }
    OsLock lock(FlashLock());
    m_movie->updateGroup = kFlashGroupFrame;
    m_movie->takesInput = true;
    m_movie->SetTransparentBackground(true);
    flash->PushInputFocus(m_movie);
    m_shown = false;
    return true;
}

void VantorModalDialog::WriteEntry(const ModalDialogEntry& entry) {
    const AlertBoxVariables& names = Variables();
    m_movie->SetWString(names.title, View(entry.title));
    m_movie->SetWString(names.body, View(entry.body));
    m_movie->SetNumber(names.mode, float(entry.mode));
    // The movie runs one step with the new texts and mode in place before it gets the handle.
    m_movie->Advance(FlashManager::kStep);
    m_movie->SetNumber(names.handle, float(Handle()));
    m_shownRevision = Revision();
    m_shown = true;
}

void VantorModalDialog::Close() {
    if (!m_opened && m_movie == nullptr)
        return;
    if (FlashManager* flash = FlashManager::Get(); flash != nullptr && m_movie != nullptr) {
        OsLock lock(FlashLock());
        flash->PopInputFocus(m_movie);
        flash->ReleaseMovie(m_movie, false);
    }
    m_movie = nullptr;
    m_shown = false;
    if (IsNetSessionActive())
        UiMarkMenuClosed();
    // The slot blocked at the opening; kept only when it no longer exists.
    if (m_inputBlockTaken && InputManager::Get().Unblock(m_blockedPad))
        m_inputBlockTaken = false;
    if (m_pauseTaken) {
        m_pauseTaken = false;
        ReleaseSessionPauseNow();
    }
    // Every mode-4 dialog gives the menus back, however it was opened.
    if (m_mode == kMenuMode) {
        MainMenu::Get().SetMenusBlocked(false);
        ShowMenuUnderneath(true);
    }
    m_mode = 0;
    m_pausing = false;
    m_opened = false;
}

}  // namespace Yx
