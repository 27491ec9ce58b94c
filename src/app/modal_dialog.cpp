/*
 * Keeps the entries of each modal dialog, finds dialogs by handle and lets scripts drive them.
 * Constructing a dialog registers it and destroying it removes it, so a handle lookup finds living
 * dialogs only. Display pushes an entry, Tick shows or hides according to whether any remain, and
 * Close pops the newest and reports the answer. The script functions at the end go through the
 * same calls, on the game's dialog or on one named by handle.
 */
#include "app/modal_dialog.h"

#include "core/hash_table.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

// Incremented before use, so handles start at 1 and stay clear of the -1 by which scripts mean the
// game's dialog.
int32_t g_nextHandle = 0;
ModalDialog* g_gameDialog = nullptr;
ModalDialog::LineCodeText g_lineCodeText = nullptr;
ModalDialog::ReleaseSessionPause g_releasePause = nullptr;

// Built on first use, so a dialog constructed during static initialisation still finds a working
// table.
HashTable<int32_t, ModalDialog*>& Registry() {
    static HashTable<int32_t, ModalDialog*> registry;
    return registry;
}

}  // namespace

ModalDialog::ModalDialog() : m_handle(++g_nextHandle) { Registry().Set(m_handle, this); }

ModalDialog::~ModalDialog() {
    Registry().Remove(m_handle);
    // Another dialog may have been made the game's since; only a pointer to this one would dangle.
    if (g_gameDialog == this)
        g_gameDialog = nullptr;
}

void ModalDialog::Display(const char* title, const char* body, int32_t mode, ModalDialogCallback callback,
                          int32_t userValue, bool flag) {
    ModalDialogEntry entry;
    entry.title.AppendUtf8(title != nullptr ? title : "");
    entry.body.AppendUtf8(body != nullptr ? body : "");
    entry.mode = mode;
    entry.callback = callback;
    entry.userValue = userValue;
    entry.flag = flag;
    m_entries.PushBack(std::move(entry));
    // Depth stays one below the entry count: -1 when empty, 0 with one entry, 1 with two.
    ++m_depth;
}

void ModalDialog::DisplayLineCodes(LineCode titleCode, LineCode bodyCode, int32_t mode, ModalDialogCallback callback,
                                   int32_t userValue, bool flag) {
    auto text = [](LineCode code) -> const char* {
        return code.IsValid() && g_lineCodeText != nullptr ? g_lineCodeText(code) : nullptr;
    };
    // Both lookups run before Display copies either text, so the first pointer must outlive the
    // second call.
    const char* title = text(titleCode);
    const char* body = text(bodyCode);
    Display(title, body, mode, callback, userValue, flag);
}

void ModalDialog::Close(int32_t answer) {
    if (m_entries.IsEmpty())
        return;
    // Copied out first, because RemoveAt destroys the entry that holds them.
    const ModalDialogCallback callback = m_entries.Back().callback;
    const int32_t userValue = m_entries.Back().userValue;
    m_entries.RemoveAt(m_entries.Count() - 1);
    --m_depth;
    // Last: the callback may queue or close entries of this dialog.
    if (callback != nullptr)
        callback(answer, userValue);
}

void ModalDialog::Clear() {
    m_entries.Clear();
    m_depth = -1;
}

void ModalDialog::Tick() {
    if (!enabled)
        return;
    if (!m_entries.IsEmpty()) {
        Show();
        return;
    }
    Hide();
    // Once: the next empty tick must not give back a pause someone else holds.
    if (heldPause && g_releasePause != nullptr) {
        // Cleared before the call. With no release function installed the flag stays set, and a
        // later empty tick can still give the pause back.
        heldPause = false;
        g_releasePause();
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

ModalDialog::LineCodeText ModalDialog::SetLineCodeText(LineCodeText lookup) {
    const LineCodeText previous = g_lineCodeText;
    g_lineCodeText = lookup;
    return previous;
}

ModalDialog::ReleaseSessionPause ModalDialog::SetReleaseSessionPause(ReleaseSessionPause release) {
    const ReleaseSessionPause previous = g_releasePause;
    g_releasePause = release;
    return previous;
}

namespace {

// -1 or absent: the game's dialog.
ModalDialog* DialogArgument(lua_State* L, int index) {
    // CloseModalDialog(1) has one argument and asks for index 2, so it closes on the game's
    // dialog.
    if (lua_gettop(L) < index)
        return ModalDialog::GameDialog();
    const int handle = LuaNumberToInt(lua_tonumber(L, index));
    return handle == -1 ? ModalDialog::GameDialog() : ModalDialog::Find(handle);
}

int IsModalDialogActive(lua_State* L) {
    // With too many arguments the script gets no value at all, not false.
    if (lua_gettop(L) > 1)
        return 0;
    const ModalDialog* dialog = DialogArgument(L, 1);
    lua_pushboolean(L, dialog != nullptr && dialog->IsActive());
    return 1;
}

int CloseModalDialog(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    ModalDialog* dialog = DialogArgument(L, 2);
    if (dialog != nullptr)
        dialog->Close(LuaNumberToInt(lua_tonumber(L, 1)));
    return 0;
}

int DisplayModalDialog(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    ModalDialog* dialog = ModalDialog::GameDialog();
    // Queued with mode 1 and no callback, so nothing reports the answer back to the script.
    if (dialog != nullptr)
        dialog->Display(LuaToString(L, 1), LuaToString(L, 2), 1);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "IsModalDialogActive", IsModalDialogActive)
YX_SCRIPT_FUNCTION(game, "CloseModalDialog", CloseModalDialog)
YX_SCRIPT_FUNCTION(game, "DisplayModalDialog", DisplayModalDialog)

}  // namespace Yx
