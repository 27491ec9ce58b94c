/*
 * Enters the enumerators of LineCodeIDs and LineCodeDisplayPriorities into the enum registry, so
 * that code working with text can find their values by name. The two functions are independent of
 * each other and share no state beyond the registry. Both hold their work in the initialiser of a
 * function-local static, so the first call does the registering and later calls return at once. A
 * lookup by one of these names has to come after the matching call, because nothing here runs by
 * itself at program start.
 */
#include "dialogue/line_codes/line_code_ids.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

// The 89 entries follow the enum from kLC_Title (0) to kLC_RewardUnlocked (88), which agrees with
// kLineCodeIDCount. The list is written out by hand, so a new identifier needs an entry here as
// well as in the header; otherwise its value exists in code but its name is not entered by this
// function.
void RegisterLineCodeEnums() {
    // C++ runs this initialiser once even when several threads arrive together: the others wait
    // until the lambda has returned, so a caller finds the full list registered afterwards. The
    // lambda must not call back into this function, since re-entering a static's initialiser is
    // undefined.
    static const bool registered = [] {
        YX_REGISTER_ENUM(kLC_Title);
        YX_REGISTER_ENUM(kLC_SaveSubtitle);
        YX_REGISTER_ENUM(kLC_SaveDetail);
        YX_REGISTER_ENUM(kLC_InviteView);
        YX_REGISTER_ENUM(kLC_InviteSend);
        YX_REGISTER_ENUM(kLC_InviteTitle);
        YX_REGISTER_ENUM(kLC_InvitePrivate);
        YX_REGISTER_ENUM(kLC_InviteParty);
        YX_REGISTER_ENUM(kLC_TitleCongrats);
        YX_REGISTER_ENUM(kLC_TitleController);
        YX_REGISTER_ENUM(kLC_TitleSignOut);
        YX_REGISTER_ENUM(kLC_TitleSignIn);
        YX_REGISTER_ENUM(kLC_TitleDisconnect);
        YX_REGISTER_ENUM(kLC_TitleWarning);
        YX_REGISTER_ENUM(kLC_TitleError);
        YX_REGISTER_ENUM(kLC_TitleAttention);
        YX_REGISTER_ENUM(kLC_ControllerReconnect);
        YX_REGISTER_ENUM(kLC_SignedOutProfile);
        YX_REGISTER_ENUM(kLC_SignedOutXbox);
        YX_REGISTER_ENUM(kLC_SignedOutXbox_SP);
        YX_REGISTER_ENUM(kLC_SignedOutPS3);
        YX_REGISTER_ENUM(kLC_SignedOutPS3_SP);
        YX_REGISTER_ENUM(kLC_SignedOutPC);
        YX_REGISTER_ENUM(kLC_SignedOutPC_SP);
        YX_REGISTER_ENUM(kLC_SignedOut_Scores);
        YX_REGISTER_ENUM(kLC_SignedOut_Unlock);
        YX_REGISTER_ENUM(kLC_SignedIn);
        YX_REGISTER_ENUM(kLC_SignedIn_Guest);
        YX_REGISTER_ENUM(kLC_LinkDisconnectXbox);
        YX_REGISTER_ENUM(kLC_LinkDisconnectPS3);
        YX_REGISTER_ENUM(kLC_WarningOverwriteSave);
        YX_REGISTER_ENUM(kLC_WarningNoSaveDeviceSelected);
        YX_REGISTER_ENUM(kLC_WarningSaveDeviceRemoved);
        YX_REGISTER_ENUM(kLC_WarningTotalPeerDisconnect);
        YX_REGISTER_ENUM(kLC_WarningIdleProfile);
        YX_REGISTER_ENUM(kLC_WarningTrialInvitation);
        YX_REGISTER_ENUM(kLC_WarningAchievementFailed);
        YX_REGISTER_ENUM(kLC_WarningAchievementNoSpace);
        YX_REGISTER_ENUM(kLC_WarningRegistrationFailed);
        YX_REGISTER_ENUM(kLC_ErrorInternal);
        YX_REGISTER_ENUM(kLC_ErrorNetwork);
        YX_REGISTER_ENUM(kLC_ErrorSignInXbox);
        YX_REGISTER_ENUM(kLC_ErrorSignInPS3);
        YX_REGISTER_ENUM(kLC_ErrorSignInPC);
        YX_REGISTER_ENUM(kLC_ErrorPermissionsXbox);
        YX_REGISTER_ENUM(kLC_ErrorPermissionsPS3);
        YX_REGISTER_ENUM(kLC_ErrorDisconnectXbox);
        YX_REGISTER_ENUM(kLC_ErrorDisconnectPS3);
        YX_REGISTER_ENUM(kLC_ErrorDisconnectPC);
        YX_REGISTER_ENUM(kLC_ErrorRemoteGame);
        YX_REGISTER_ENUM(kLC_ErrorUnavailable);
        YX_REGISTER_ENUM(kLC_ErrorHandshaking);
        YX_REGISTER_ENUM(kLC_ErrorMigrateLocalStrict);
        YX_REGISTER_ENUM(kLC_ErrorMigrateRemoteStrict);
        YX_REGISTER_ENUM(kLC_ErrorLocalStrict);
        YX_REGISTER_ENUM(kLC_ErrorRemoteStrict);
        YX_REGISTER_ENUM(kLC_ErrorLatency);
        YX_REGISTER_ENUM(kLC_ErrorStarted);
        YX_REGISTER_ENUM(kLC_ErrorGameFull);
        YX_REGISTER_ENUM(kLC_ErrorNetworkFull);
        YX_REGISTER_ENUM(kLC_ErrorMigrationXbox);
        YX_REGISTER_ENUM(kLC_ErrorMigrationPS3);
        YX_REGISTER_ENUM(kLC_ErrorArbitration);
        YX_REGISTER_ENUM(kLC_ErrorKicked);
        YX_REGISTER_ENUM(kLC_ErrorNetworkDropped);
        YX_REGISTER_ENUM(kLC_ErrorClosing);
        YX_REGISTER_ENUM(kLC_ErrorDesync);
        YX_REGISTER_ENUM(kLC_ErrorUnknown);
        YX_REGISTER_ENUM(kLC_ErrorSaveDataRead);
        YX_REGISTER_ENUM(kLC_ErrorSaveDataCorrupt);
        YX_REGISTER_ENUM(kLC_ErrorSaveDataOwner);
        YX_REGISTER_ENUM(kLC_ErrorSaveDeviceNotFound);
        YX_REGISTER_ENUM(kLC_ErrorSaveDataNotFound);
        YX_REGISTER_ENUM(kLC_ErrorSaveDataAccess);
        YX_REGISTER_ENUM(kLC_ErrorSaveDeviceRemoved);
        YX_REGISTER_ENUM(kLC_ErrorSaveNoFreeSpace);
        YX_REGISTER_ENUM(kLC_ErrorSaveCorruptDelete);
        YX_REGISTER_ENUM(kLC_ErrorSaveIncompatible);
        YX_REGISTER_ENUM(kLC_ErrorSaveNotRead);
        YX_REGISTER_ENUM(kLC_ErrorSaveDataOwnerWrite);
        YX_REGISTER_ENUM(kLC_NamelessPlayer);
        YX_REGISTER_ENUM(kLC_NamelessAI);
        YX_REGISTER_ENUM(kLC_ConnectedNotice);
        YX_REGISTER_ENUM(kLC_WaitNotice);
        YX_REGISTER_ENUM(kLC_DisconnectedNotice);
        YX_REGISTER_ENUM(kLC_QuitNotice);
        YX_REGISTER_ENUM(kLC_SaveNotice);
        YX_REGISTER_ENUM(kLC_AutoSaveNotice);
        YX_REGISTER_ENUM(kLC_RewardUnlocked);
        // The value carries no result; it gives the static something to be initialised with, and
        // the cast to void below keeps the unused variable from raising a warning.
        return true;
    }();
    (void)registered;
}

// Uses a static of its own, so calling RegisterLineCodeEnums does not register the priorities, nor
// the reverse.
void RegisterLineCodePriorityNames() {
    static const bool registered = [] {
        // The HUD's display priorities, named in this order.
        YX_REGISTER_ENUM(kLCP_Hint);
        // Registration order is not numeric order here: kLCP_Script (2) comes before kLCP_Default
        // (1). Sorting the entries by value would change the order in which the registry receives
        // them.
        YX_REGISTER_ENUM(kLCP_Script);
        YX_REGISTER_ENUM(kLCP_Default);
        YX_REGISTER_ENUM(kLCP_High);
        return true;
    }();
    (void)registered;
}

}  // namespace Yx
