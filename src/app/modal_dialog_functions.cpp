// The game namespace's modal-dialog functions: queue on the game's dialog,
// answer a dialog's newest entry, ask whether a dialog is up.
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "ui/modal_dialog.h"

namespace Yx {

namespace {

// -1 or absent: the game's dialog.
ModalDialog* DialogArgument(lua_State* L, int index) {
    if (lua_gettop(L) < index)
        return ModalDialog::GameDialog();
    const int handle = LuaNumberToInt(lua_tonumber(L, index));
    return handle == -1 ? ModalDialog::GameDialog() : ModalDialog::Find(handle);
}

int IsModalDialogActive(lua_State* L) {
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
        dialog->Answer(LuaNumberToInt(lua_tonumber(L, 1)));
    return 0;
}

int DisplayModalDialog(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    ModalDialog* dialog = ModalDialog::GameDialog();
    if (dialog != nullptr)
        dialog->Display(LuaToString(L, 1), LuaToString(L, 2), 1);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "IsModalDialogActive", IsModalDialogActive)
YX_SCRIPT_FUNCTION(game, "CloseModalDialog", CloseModalDialog)
YX_SCRIPT_FUNCTION(game, "DisplayModalDialog", DisplayModalDialog)

}  // namespace Yx
