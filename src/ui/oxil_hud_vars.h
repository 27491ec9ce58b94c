// The interned names of the mission HUD's movie variables, made once per
// process on first use (main thread).
#pragma once
#include "core/name.h"

namespace Yx {

// Each member has a default initialiser, so constructing the struct interns the whole table, and a
// second instance would repeat that work; use the one from HudVars. Members and strings often
// differ, as with gamepad and "g_bXboxGamePad". Renaming a member affects only the C++ code,
// whereas a changed string no longer names the same movie variable.
struct OxilHudVars {
    // The HUD movie.
    Name state = Name::Intern("g_State");
    Name showReticle = Name::Intern("g_bShowReticle");
    Name reticleX = Name::Intern("g_ReticleXPos");
    Name reticleY = Name::Intern("g_ReticleYPos");
    Name reticleDamage = Name::Intern("g_bShowReticleDamage");
    Name lootIcon = Name::Intern("g_iLootGrantIconIndex");
    Name showLoot = Name::Intern("g_bShowLootGet");
    Name showBoss = Name::Intern("g_ShowBoss");
    Name objective = Name::Intern("g_MissionObjective");
    Name objectiveDuration = Name::Intern("g_ObjectiveDuration");
    Name timer = Name::Intern("g_MissionTimer");
    Name timerPaused = Name::Intern("g_MissionTimerPaused");
    Name currentWave = Name::Intern("g_CurrentWave");
    Name maxWave = Name::Intern("g_MaxWave");
    Name showLastWave = Name::Intern("g_ShowLastWave");
    Name waveComplete = Name::Intern("g_WaveComplete");
    // A single name, as with the other strings ending in Array. The emplacement keys and the
    // weapon slot groups below instead hold one name per element.
    Name components = Name::Intern("g_ShowComponentArray");
    Name groupSizes = Name::Intern("g_WeaponGroupSizeArray");
    Name weaponTypes = Name::Intern("g_EquippedWeaponTypeArray");
    Name dryFireLeft = Name::Intern("g_bDryFireLeft");
    Name dryFireRight = Name::Intern("g_bDryFireRight");
    Name itemTypes = Name::Intern("g_ItemTypeArray");
    Name itemCosts = Name::Intern("g_ItemCostArray");
    Name maxHealth = Name::Intern("g_MaxHealth");
    Name health = Name::Intern("g_CurrentHealth");
    Name earnedXP = Name::Intern("g_EarnedXP");
    // One of four separate gamepad names: rezGamepad, upgradeGamepad and assistGamepad stand for
    // variables of their own, so setting this one doesn't set those.
    Name gamepad = Name::Intern("g_bXboxGamePad");
    // The order is up, right, down, left, so index 1 is "g_iEmplacementRightKey". Code that walks
    // the four has to keep to it.
    Name emplacementKeys[4] = {Name::Intern("g_iEmplacementUpKey"), Name::Intern("g_iEmplacementRightKey"),
                               Name::Intern("g_iEmplacementDownKey"), Name::Intern("g_iEmplacementLeftKey")};
    Name scrap = Name::Intern("g_ScrapCount");
    Name activeEmplacement = Name::Intern("g_ActiveEmplacement");
    Name bossStage = Name::Intern("g_BossStage");
    Name bossHealth = Name::Intern("g_BossHealth");
    Name hqCount = Name::Intern("g_NumHQs");
    Name voice = Name::Intern("g_ShowVoiceTransmit");
    Name hqHealth = Name::Intern("g_HQHealthArray");
    Name targetAngle = Name::Intern("g_TargetAngle");
    Name peerHealth = Name::Intern("g_PeerHealthArray");
    Name peerAngle = Name::Intern("g_PeerAngleArray");
    Name eventTypes = Name::Intern("g_EventTypeArray");
    Name eventAngles = Name::Intern("g_EventAngleArray");
    Name downedOverlay = Name::Intern("g_bDownedOverlay");
    Name downedMessage = Name::Intern("g_bDownedMessage");
    Name rezButton = Name::Intern("g_iRezButton");
    Name rezKey = Name::Intern("g_iRezKey");
    Name rezGamepad = Name::Intern("g_bIsRezGamepad");
    // The weapon slot groups: icons, ammunition and reload per group.
    Name groupIcons[4] = {Name::Intern("g_LBIcons"), Name::Intern("g_LTIcons"), Name::Intern("g_RBIcons"),
                          Name::Intern("g_RTIcons")};
    // Indexed like groupIcons, in the order LB, LT, RB, RT: index 2 gives "g_RBIcons", "g_RBAmmo"
    // and "g_RBReload". Reordering one table alone would pair one group's ammunition with
    // another's icons.
    Name groupAmmo[4] = {Name::Intern("g_LBAmmo"), Name::Intern("g_LTAmmo"), Name::Intern("g_RBAmmo"),
                         Name::Intern("g_RTAmmo")};
    Name groupReload[4] = {Name::Intern("g_LBReload"), Name::Intern("g_LTReload"), Name::Intern("g_RBReload"),
                           Name::Intern("g_RTReload")};
    // The subtitles movie.
    Name style = Name::Intern("g_Style");
    Name subtitle = Name::Intern("g_Subtitle");
    // The text-chat movie.
    Name chatMessage = Name::Intern("g_TextChatMessage");
    Name chatLocal = Name::Intern("g_TextChatLocalMessage");
    Name chatMode = Name::Intern("g_bsChatMode");
    // The 3D-space movie.
    Name upgradeVisible = Name::Intern("g_UpgradeVisible");
    Name upgradeGamepad = Name::Intern("g_UpgradeXboxGamepad");
    Name upgradeKey = Name::Intern("g_UpgradePCKey");
    Name upgradeName = Name::Intern("g_UpgradeName");
    Name upgradeLabel = Name::Intern("g_UpgradeLabel");
    Name upgradeOldPower = Name::Intern("g_UpgradeOldPower");
    Name upgradeCost = Name::Intern("g_UpgradeCost");
    Name upgradeNewPower = Name::Intern("g_UpgradeNewPower");
    Name upgradeX = Name::Intern("g_UpgradeX");
    Name upgradeY = Name::Intern("g_UpgradeY");
    Name assistGamepad = Name::Intern("g_AssistXboxGamepad");
    Name assistKey = Name::Intern("g_AssistPCKey");
    Name teammateX = Name::Intern("g_TeammateX");
    Name teammateY = Name::Intern("g_TeammateY");
    // The post-mission movie's images.
    Name mapImage = Name::Intern("map_europe");
    Name mapBlurImage = Name::Intern("map_europe_blur");
};

// The localised text of a line code; empty for -1 or a code without one.
const char* OxilHudLineText(int32_t lineCode);

// A local static of an inline function is one object shared by all source files that include it,
// built on the first call and kept until the process exits. Callers may therefore hold on to the
// reference, and const keeps them from changing a name for everyone else.
inline const OxilHudVars& HudVars() {
    static const OxilHudVars vars;
    return vars;
}

}  // namespace Yx
