// ModalDialog: a queue of modal messages (title, body, mode, optional answer
// callback) that game code fills and a subclass presents. The newest entry
// is the one shown and the one Answer answers, so a dialog queued while
// another is open is answered first. Every dialog has a process-wide handle,
// never reused, by which scripts address it (the game namespace's
// DisplayModalDialog, CloseModalDialog and IsModalDialogActive).
//
// Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/wstring.h"
#include "dialogue/line_codes/line_code.h"

namespace Yx {

using ModalDialogCallback = void (*)(int32_t answer, int32_t userValue);

struct ModalDialogEntry {
    WString title;
    WString body;
    int32_t mode = 0;
    ModalDialogCallback callback = nullptr;
    int32_t userValue = 0;
    // The dialog pauses the network session while it is up.
    bool pause = false;
};

class ModalDialog {
public:
    ModalDialog();
    // Leaves the handle table. Subclasses close what they show.
    virtual ~ModalDialog();
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    // Shows or updates the newest entry (every frame while entries are
    // queued) / takes the dialog down (every frame while none is); empty
    // here.
    virtual void Show() {}
    virtual void Close() {}

    // title and body are UTF-8 (invalid sequences become U+FFFD); null is
    // the empty text.
    void Display(const char* title, const char* body, int32_t mode, ModalDialogCallback callback = nullptr,
                 int32_t userValue = 0, bool pause = false);
    // The texts of the string tables; a code without text (or -1) gives the
    // empty text.
    void DisplayLineCodes(LineCode titleCode, LineCode bodyCode, int32_t mode, ModalDialogCallback callback = nullptr,
                          int32_t userValue = 0, bool pause = false);
    // Removes the newest entry, then calls its callback with (button, user
    // value). Nothing on an empty queue.
    void Answer(int32_t button);
    // Drops every entry without answering it.
    void Clear();
    // While enabled: Show with entries queued, else Close and give back
    // (once) a network pause this dialog held.
    void Tick();

    int32_t Handle() const { return m_handle; }
    bool IsActive() const { return !m_entries.IsEmpty(); }
    // The queue counter: -1 when empty, one more per entry queued.
    int32_t Depth() const { return m_depth; }
    // Changes with every entry queued, answered or dropped: a shown dialog
    // compares it to know whether its texts are current.
    uint32_t Revision() const { return m_revision; }
    // The newest entry, or null.
    const ModalDialogEntry* Top() const { return m_entries.IsEmpty() ? nullptr : &m_entries.Back(); }

    bool enabled = true;
    // A network pause that the dialog's owner took and the dialog gives
    // back when its queue empties.
    bool heldPause = false;

    static ModalDialog* Find(int32_t handle);
    // The dialog scripts address without a handle; answers the previous one.
    static ModalDialog* SetGameDialog(ModalDialog* dialog);
    static ModalDialog* GameDialog();

    // Releases one pause of the current network session when one is active
    // (the session layer installs it); answers the previous one.
    using ReleaseSessionPause = void (*)();
    static ReleaseSessionPause SetReleaseSessionPause(ReleaseSessionPause release);
    // The installed release, when there is one.
    static void ReleaseSessionPauseNow();

private:
    int32_t m_handle;
    Array<ModalDialogEntry> m_entries;
    int32_t m_depth = -1;
    uint32_t m_revision = 0;
};

}  // namespace Yx
