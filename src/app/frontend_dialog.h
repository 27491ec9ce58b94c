// FrontEndDialog: the front end's modal dialog drawn by a movie of its own
// on the front end's layer. Showing loads the movie (once per showing),
// sets the newest entry's title, body and mode into it and gives it the
// input focus; hiding releases it.
//
// Main thread only; the movie changes under the Flash lock.
#pragma once
#include "app/modal_dialog.h"

namespace Yx {

class FlashMovieInstance;

inline constexpr const char* kFrontEndDialogMovieName = "UI/Flash/FrontEnd/Dialog";

class FrontEndDialog : public ModalDialog {
public:
    FrontEndDialog() = default;
    ~FrontEndDialog() override;

    void Show() override;
    void Hide() override;

    // Null while hidden (or when the movie cannot be opened).
    FlashMovieInstance* Movie() const { return m_movie; }

private:
    FlashMovieInstance* m_movie = nullptr;
    bool m_movieMissingReported = false;
};

}  // namespace Yx
