// FrontEndDialog: the front end's modal dialog drawn by a movie of its own
// on the front end's layer. Showing sets the newest entry's title, body and
// mode into the movie, makes it visible and gives it the input focus;
// hiding takes both away.
//
// Main thread only; the movie changes under the Flash lock.
#pragma once
#include <memory>

#include "app/modal_dialog.h"

namespace Yx {

class FlashMovie;

inline constexpr const char* kFrontEndDialogMovieName = "UI/Flash/FrontEnd/Dialog";

class FrontEndDialog : public ModalDialog {
public:
    FrontEndDialog();
    ~FrontEndDialog() override;

    void Show() override;
    void Hide() override;

    FlashMovie& Movie() const { return *m_movie; }

private:
    std::unique_ptr<FlashMovie> m_movie;
};

}  // namespace Yx
