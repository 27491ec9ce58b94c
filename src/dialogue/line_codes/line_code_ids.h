// The engine-wide identifiers of lines that program code needs without
// knowing their code names (CommonLineCodes maps them to line codes), and
// the priorities with which the HUD shows line texts. Both enumerations are
// registered here, once, by name.
#pragma once
#include <cstdint>

namespace Yx {

enum LineCodeIDs : int32_t {
    kLC_Title = 0,
    kLC_SaveSubtitle = 1,
    kLC_SaveDetail = 2,
    kLC_InviteView = 3,
    kLC_InviteSend = 4,
    kLC_InviteTitle = 5,
    kLC_InvitePrivate = 6,
    kLC_InviteParty = 7,
    kLC_TitleCongrats = 8,
    kLC_TitleController = 9,
    kLC_TitleSignOut = 10,
    kLC_TitleSignIn = 11,
    kLC_TitleDisconnect = 12,
    kLC_TitleWarning = 13,
    kLC_TitleError = 14,
    kLC_TitleAttention = 15,
    kLC_ControllerReconnect = 16,
    kLC_SignedOutProfile = 17,
    kLC_SignedOutXbox = 18,
    kLC_SignedOutXbox_SP = 19,
    kLC_SignedOutPS3 = 20,
    kLC_SignedOutPS3_SP = 21,
    kLC_SignedOutPC = 22,
    kLC_SignedOutPC_SP = 23,
    kLC_SignedOut_Scores = 24,
    kLC_SignedOut_Unlock = 25,
    kLC_SignedIn = 26,
    kLC_SignedIn_Guest = 27,
    kLC_LinkDisconnectXbox = 28,
    kLC_LinkDisconnectPS3 = 29,
    kLC_WarningOverwriteSave = 30,
    kLC_WarningNoSaveDeviceSelected = 31,
    kLC_WarningSaveDeviceRemoved = 32,
    kLC_WarningTotalPeerDisconnect = 33,
    kLC_WarningIdleProfile = 34,
    kLC_WarningTrialInvitation = 35,
    kLC_WarningAchievementFailed = 36,
    kLC_WarningAchievementNoSpace = 37,
    kLC_WarningRegistrationFailed = 38,
    kLC_ErrorInternal = 39,
    kLC_ErrorNetwork = 40,
    kLC_ErrorSignInXbox = 41,
    kLC_ErrorSignInPS3 = 42,
    kLC_ErrorSignInPC = 43,
    kLC_ErrorPermissionsXbox = 44,
    kLC_ErrorPermissionsPS3 = 45,
    kLC_ErrorDisconnectXbox = 46,
    kLC_ErrorDisconnectPS3 = 47,
    kLC_ErrorDisconnectPC = 48,
    kLC_ErrorRemoteGame = 49,
    kLC_ErrorUnavailable = 50,
    kLC_ErrorHandshaking = 51,
    kLC_ErrorMigrateLocalStrict = 52,
    kLC_ErrorMigrateRemoteStrict = 53,
    kLC_ErrorLocalStrict = 54,
    kLC_ErrorRemoteStrict = 55,
    kLC_ErrorLatency = 56,
    kLC_ErrorStarted = 57,
    kLC_ErrorGameFull = 58,
    kLC_ErrorNetworkFull = 59,
    kLC_ErrorMigrationXbox = 60,
    kLC_ErrorMigrationPS3 = 61,
    kLC_ErrorArbitration = 62,
    kLC_ErrorKicked = 63,
    kLC_ErrorNetworkDropped = 64,
    kLC_ErrorClosing = 65,
    kLC_ErrorDesync = 66,
    kLC_ErrorUnknown = 67,
    kLC_ErrorSaveDataRead = 68,
    kLC_ErrorSaveDataCorrupt = 69,
    kLC_ErrorSaveDataOwner = 70,
    kLC_ErrorSaveDeviceNotFound = 71,
    kLC_ErrorSaveDataNotFound = 72,
    kLC_ErrorSaveDataAccess = 73,
    kLC_ErrorSaveDeviceRemoved = 74,
    kLC_ErrorSaveNoFreeSpace = 75,
    kLC_ErrorSaveCorruptDelete = 76,
    kLC_ErrorSaveIncompatible = 77,
    kLC_ErrorSaveNotRead = 78,
    kLC_ErrorSaveDataOwnerWrite = 79,
    kLC_NamelessPlayer = 80,
    kLC_NamelessAI = 81,
    kLC_ConnectedNotice = 82,
    kLC_WaitNotice = 83,
    kLC_DisconnectedNotice = 84,
    kLC_QuitNotice = 85,
    kLC_SaveNotice = 86,
    kLC_AutoSaveNotice = 87,
    kLC_RewardUnlocked = 88,
};

inline constexpr int32_t kLineCodeIDCount = 89;

enum LineCodeDisplayPriorities : int32_t {
    kLCP_Hint = 0,
    kLCP_Default = 1,
    kLCP_Script = 2,
    kLCP_High = 3,
};

// Register the kLC_ and the kLCP_ names with the enum registry; repeatable.
// The start-up's enum export calls them; a reader of line-code names calls
// the first before its lookups.
void RegisterLineCodeEnums();
void RegisterLineCodePriorityNames();

}  // namespace Yx
