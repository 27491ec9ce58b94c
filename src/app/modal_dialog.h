// ModalDialog: a queue of modal messages (title, body, mode, optional answer
// callback) that game code fills and a subclass presents. The newest entry
// is the one shown and the one Close answers, so a dialog queued while
// another is open is answered first. Every dialog has a process-wide handle,
// never reused, by which scripts address it.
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
    bool flag = false;
};

class ModalDialog {
public:
    ModalDialog();
    virtual ~ModalDialog();
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

    // Presents the newest entry / hides the dialog; empty here.
    virtual void Show() {}
    virtual void Hide() {}

    // title and body are UTF-8 (invalid sequences become U+FFFD); null is
    // the empty text.
    void Display(const char* title, const char* body, int32_t mode, ModalDialogCallback callback = nullptr,
                 int32_t userValue = 0, bool flag = false);
    // Line codes without text (or outside the table) give empty texts.
    void DisplayLineCodes(LineCode titleCode, LineCode bodyCode, int32_t mode, ModalDialogCallback callback = nullptr,
                          int32_t userValue = 0, bool flag = false);
    // Removes the newest entry, then calls its callback with (answer, user
    // value). Nothing on an empty queue.
    void Close(int32_t answer);
    // Drops every entry without answering it.
    void Clear();
    // While enabled: Show with entries queued, else Hide and give back (once)
    // a network pause this dialog held.
    void Tick();

    int32_t Handle() const { return m_handle; }
    bool IsActive() const { return !m_entries.IsEmpty(); }
    int32_t Depth() const { return m_depth; }
    // The newest entry, or null.
    const ModalDialogEntry* Top() const { return m_entries.IsEmpty() ? nullptr : &m_entries.Back(); }

    bool enabled = true;
    bool heldPause = false;
    WString text;

    static ModalDialog* Find(int32_t handle);
    // The dialog scripts address without a handle; answers the previous one.
    static ModalDialog* SetGameDialog(ModalDialog* dialog);
    static ModalDialog* GameDialog();

    // Seams filled by later subsystems; setters answer the previous value.
    // The text of a line code, or null.
    using LineCodeText = const char* (*)(LineCode lineCode);
    static LineCodeText SetLineCodeText(LineCodeText lookup);
    // Releases one pause of the current network session when one is active.
    using ReleaseSessionPause = void (*)();
    static ReleaseSessionPause SetReleaseSessionPause(ReleaseSessionPause release);

private:
    int32_t m_handle;
    Array<ModalDialogEntry> m_entries;
    int32_t m_depth = -1;
};

}  // namespace Yx
