// VantorModalDialog: the game's modal dialog on the movie
// "UI/Flash/AlertBox/AlertBox". While entries are queued it shows the newest
// one (title, body, mode and the dialog's handle, which the movie sends back
// with the chosen button through game.CloseModalDialog), holds a session
// pause when it opened in a running network game, blocks the active pad's
// game input and, for mode 4, hides the menu underneath and blocks the
// menus. When the queue empties it takes the movie down and gives back
// exactly what its opening took.
//
// The game keeps one global instance (layer 65518) for menu confirmations;
// the front end and each HUD own one more (65517). Ownership: its owner
// deletes it (which closes it) before the Flash manager shuts down. Main
// thread; the movie's variables change under FlashLock().
#pragma once
#include <cstdint>

#include "ui/modal_dialog.h"

namespace Yx {

class FlashMovieInstance;

// The layers of the menus and HUD dialogs, and of the global dialog and the
// system messages above them.
inline constexpr int32_t kFlashMenuLayer = 65517;
inline constexpr int32_t kFlashGlobalDialogLayer = 65518;

class VantorModalDialog : public ModalDialog {
public:
    static constexpr const char* kMovieName = "UI/Flash/AlertBox/AlertBox";
    // The mode that hides the menu underneath and blocks the menus.
    static constexpr int32_t kMenuMode = 4;

    explicit VantorModalDialog(int32_t layer = kFlashMenuLayer) : m_layer(layer) {}
    ~VantorModalDialog() override;

    // The first call of an opening takes the mode and pause flag of the
    // newest entry, the menu block (mode 4), the session pause and the pad's
    // input block, once; then the movie is loaded (a failed load is tried
    // again at the next call, taking nothing again) and the newest entry's
    // texts written whenever the queue changed.
    void Show() override;
    // Releases the movie and gives back what the opening took; nothing when
    // no opening is under way.
    void Close() override;

    // Null while no dialog is up (or its movie did not load).
    FlashMovieInstance* Movie() const { return m_movie; }
    int32_t Layer() const { return m_layer; }
    bool InputBlockTaken() const { return m_inputBlockTaken; }
    bool PauseTaken() const { return m_pauseTaken; }

private:
    void Open(const ModalDialogEntry& entry);
    bool LoadMovie();
    void WriteEntry(const ModalDialogEntry& entry);

    FlashMovieInstance* m_movie = nullptr;
    // The queue's revision at the last write of the movie's variables.
    uint32_t m_shownRevision = 0;
    bool m_shown = false;
    int32_t m_layer;
    bool m_opened = false;
    bool m_inputBlockTaken = false;
    int32_t m_blockedPad = 0;
    bool m_pauseTaken = false;
    int32_t m_mode = 0;
    bool m_pausing = false;
    bool m_loadFailureReported = false;
};

}  // namespace Yx
