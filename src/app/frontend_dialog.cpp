#include "app/frontend_dialog.h"

#include "app/frontend.h"
#include "app/loading_monitor.h"
#include "platform/flash/flash_movie.h"
#include "ui/flash_focus.h"
#include "ui/flash_ui_manager.h"

namespace Yx {

FrontEndDialog::FrontEndDialog() : m_movie(new FlashMovie(kFrontEndDialogMovieName, 1, 30.0f)) {
    m_movie->SetLayer(kFrontEndLayer);
    m_movie->SetVisible(false);
}

FrontEndDialog::~FrontEndDialog() {
    OsLock lock(FlashLock());
    FlashFocus::Get().Remove(m_movie.get());
    if (FlashUiManager* ui = FlashUiManager::Get())
        ui->RemoveMovie(m_movie.get());
}

void FrontEndDialog::Show() {
    const ModalDialogEntry* top = Top();
    if (top == nullptr)
        return;
    OsLock lock(FlashLock());
    m_movie->SetVariable("title", top->title.ToUtf8().CStr());
    m_movie->SetVariable("body", top->body.ToUtf8().CStr());
    m_movie->SetNumber("mode", top->mode);
    if (!m_movie->IsVisible()) {
        m_movie->SetVisible(true);
        m_movie->SetActive(true);
        if (FlashUiManager* ui = FlashUiManager::Get())
            ui->AddMovie(m_movie.get(), kFlashGroupFrame);
        FlashFocus::Get().Give(m_movie.get());
    }
}

void FrontEndDialog::Hide() {
    if (!m_movie->IsVisible())
        return;
    OsLock lock(FlashLock());
    m_movie->SetVisible(false);
    m_movie->SetActive(false);
    FlashFocus::Get().Remove(m_movie.get());
    if (FlashUiManager* ui = FlashUiManager::Get())
        ui->RemoveMovie(m_movie.get());
}

}  // namespace Yx
