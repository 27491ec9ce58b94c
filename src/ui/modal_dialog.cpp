/*
 * Keeps a stack of messages for each dialog and a process-wide table that turns handles into live
 * dialogs. Display pushes an entry, Tick has the subclass present the newest one, and Answer pops
 * it and reports the button to its callback. The depth and the revision change in the same calls
 * as the entry list, so the three stay in step. The network session is reached through one
 * installed function pointer.
 */
#include "ui/modal_dialog.h"

#include "core/hash_table.h"
#include "core/seam_registry.h"
#include "dialogue/strings/string_table_manager.h"

namespace Yx {

namespace {

int32_t g_nextHandle = 0;
ModalDialog* g_gameDialog = nullptr;
ModalDialog::ReleaseSessionPause g_releasePause = nullptr;

// Built on first use, so a dialog constructed during static initialization still finds a working
// table.
HashTable<int32_t, ModalDialog*>& Registry() {
    static HashTable<int32_t, ModalDialog*> registry;
    return registry;
}

// Null for an invalid code or without string tables; Display turns that null into the empty text.
const char* LineCodeText(LineCode code) {
    const StringTableManager* tables = StringTableManager::Get();
    return code.IsValid() && tables != nullptr ? tables->GetLineCodeText(code.id) : nullptr;
}

}  // namespace

ModalDialog::ModalDialog() : m_handle(++g_nextHandle) { Registry().Set(m_handle, this); }

// Both process-wide references go here, so neither Find nor GameDialog can answer a destroyed
// dialog.
ModalDialog::~ModalDialog() {
    Registry().Remove(m_handle);
    if (g_gameDialog == this)
        g_gameDialog = nullptr;
}

void ModalDialog::Display(const char* title, const char* body, int32_t mode, ModalDialogCallback callback,
                          int32_t userValue, bool pause) {
    ModalDialogEntry entry;
    entry.title.AppendUtf8(title != nullptr ? title : "");
    entry.body.AppendUtf8(body != nullptr ? body : "");
    entry.mode = mode;
    entry.callback = callback;
    entry.userValue = userValue;
    entry.pause = pause;
    m_entries.PushBack(std::move(entry));
    // The depth starts at -1: the first entry makes it 0, a second one 1.
    ++m_depth;
    ++m_revision;
}

void ModalDialog::DisplayLineCodes(LineCode titleCode, LineCode bodyCode, int32_t mode, ModalDialogCallback callback,
                                   int32_t userValue, bool pause) {
    Display(LineCodeText(titleCode), LineCodeText(bodyCode), mode, callback, userValue, pause);
}

void ModalDialog::Answer(int32_t button) {
    if (m_entries.IsEmpty())
        return;
    // Callback and value are copied first, because RemoveAt destroys the entry that Back refers
    // to.
    const ModalDialogCallback callback = m_entries.Back().callback;
    const int32_t userValue = m_entries.Back().userValue;
    m_entries.RemoveAt(m_entries.Count() - 1);
    --m_depth;
    ++m_revision;
    // Last: the callback may queue or answer entries of this dialog.
    if (callback != nullptr)
        callback(button, userValue);
}

// No callback runs. heldPause stays as it is, so the next enabled Tick gives the pause back.
void ModalDialog::Clear() {
    m_entries.Clear();
    m_depth = -1;
    ++m_revision;
}

void ModalDialog::Tick() {
    // A disabled dialog is neither shown nor closed, and it keeps a held pause until it is enabled
    // again.
    if (!enabled)
        return;
    if (!m_entries.IsEmpty()) {
        Show();
        return;
    }
    Close();
    // Once: the next empty tick must not give back a pause someone else holds.
    if (heldPause) {
        heldPause = false;
        ReleaseSessionPauseNow();
    }
}

ModalDialog* ModalDialog::Find(int32_t handle) {
    ModalDialog* const* found = Registry().Find(handle);
    return found != nullptr ? *found : nullptr;
}

ModalDialog* ModalDialog::SetGameDialog(ModalDialog* dialog) {
    ModalDialog* previous = g_gameDialog;
    g_gameDialog = dialog;
    return previous;
}

ModalDialog* ModalDialog::GameDialog() { return g_gameDialog; }

ModalDialog::ReleaseSessionPause ModalDialog::SetReleaseSessionPause(ReleaseSessionPause release) {
    const ReleaseSessionPause previous = g_releasePause;
    g_releasePause = release;
    return previous;
}
YX_SEAM("ModalDialog::SetGameDialog", "ui", g_gameDialog != nullptr);
YX_SEAM("ModalDialog::SetReleaseSessionPause", "ui", g_releasePause != nullptr);

void ModalDialog::ReleaseSessionPauseNow() {
    if (g_releasePause != nullptr)
        g_releasePause();
}

}  // namespace Yx
