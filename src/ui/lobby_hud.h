// LobbyHud: what the rest of the game reaches of the local player's lobby
// HUD (its mech bay's item slots, its prompts and flags). The HUD registers
// itself while it exists; without one nothing is answered.
//
// What the lobby HUD calls of the lobby's rules, which sit above it, goes
// through LobbyHudRules, which the lobby rules install while they run.
#pragma once
#include <cstdint>

#include "core/vec3.h"

namespace Yx {

class Entity;
class Hud;
class RTTIObject;
class WString;

// The lobby's side of the HUD's calls; the defaults do nothing.
class LobbyHudRules {
public:
    virtual ~LobbyHudRules() = default;
    virtual void SetBattleStationMode(bool on) {}
    virtual void StartCommanderSpeech() {}
    virtual void StopCommanderSpeech() {}
    // The commander describes the mission shown on the mission screen.
    virtual void DescribeMission(uint32_t map, uint32_t mission) {}
    virtual void SetControlLock(bool locked) {}
    virtual void FaceMech() {}
    virtual void ClearForceFlag() {}
    // A forced move of player to the named locator ("Player%d_MechBay_Loc%d",
    // "Commander_Loc1", "RadioRoom_Loc1").
    virtual void ForcePosition(int32_t player, const char* locator) {}
    // The lobby rules' attribute record; null without lobby rules.
    virtual const RTTIObject* Attributes() const { return nullptr; }
};

// The installed lobby side (never null: the defaults when none); Set
// answers the previous one (null: the defaults).
LobbyHudRules& GetLobbyHudRules();
LobbyHudRules* SetLobbyHudRules(LobbyHudRules* rules);

class LobbyHud {
public:
    virtual ~LobbyHud() = default;

    // The local player's lobby HUD, null when none. Set answers the previous.
    static LobbyHud* GetLocal();
    static LobbyHud* SetLocal(LobbyHud* hud);

    // ---- Making the local player's lobby HUD. The lobby HUD is a Hud
    // (the controller's HUD record, owned by the controller) that is also a
    // LobbyHud; the UI's lobby HUD installs its maker at start-up. Without a
    // maker none is made.
    using Maker = Hud* (*)(Entity* owner);
    // Answers the previous maker (null: none).
    static Maker SetMaker(Maker maker);
    // A new lobby HUD for owner (the caller owns it), or null.
    static Hud* Make(Entity* owner);
    // The lobby side of hud, or null (null hud, or not a lobby HUD).
    static LobbyHud* Of(Hud* hud);

    virtual int32_t GetItemSlotSize(int32_t slot) const = 0;
    virtual bool IsSlotValid(int32_t slot) const = 0;
    virtual int32_t GetKeySlot(int32_t slot) const = 0;
    virtual void SetCurrentSlot(int32_t slot, bool flag) = 0;

    // ---- The lobby HUD's mode (kLHM_None 0, kLHM_Credits 14, ...): the
    // one shown and a request for the next; the lobby HUD's modes fill
    // them, none here.
    static constexpr int32_t kModeNone = 0;
    static constexpr int32_t kModeCredits = 14;
    virtual int32_t CurrentMode() const { return kModeNone; }
    virtual int32_t RequestedMode() const { return kModeNone; }
    virtual void RequestMode(int32_t mode) {}
    // Modes change only once the session allows it (its start count).
    virtual bool ModeChangesAllowed() const { return false; }
    virtual void SetModeChangesAllowed(bool allowed) {}

    // ---- The session's calls.
    // The session's players changed (a join, a leave, a new host).
    virtual void OnPlayerChanged() {}
    // A player's information arrived (joined) or the player left.
    virtual void OnPlayerUpdate(int32_t player, bool joined) { OnPlayerChanged(); }
    // The host's lock state of a lobby station (message 137): held by
    // player when lock, released otherwise.
    virtual void ApplyStationLock(int32_t station, bool lock, int32_t player) {}
    // Another mission went up on the mission screen (message 50 asking
    // for a refresh).
    virtual void OnSetMapDisplay() {}
    // The chosen mission's launch is pending (message 63) or no longer
    // (message 64).
    virtual void SetPendingLaunch(bool pending) {}
    // Asks every peer to start the local avatar's intro.
    virtual void SendPlayIntro() {}

    // ---- The lobby rules' calls; the defaults keep the flags and show
    // nothing.
    // Shown or hidden as the lobby's phase wants.
    virtual void UpdateVisibility() {}
    virtual void SetShown(bool shown) { m_shown = shown; }
    virtual void OnPaused(bool paused) {}
    virtual void SetInteractionPrompt(const char* prompt) {}
    // The prompt of a station's sign (0-3 the mech bays, 4 the commander,
    // 5 the radio room); inView: the sign lies within the view angle.
    virtual void SetSignPrompt(int32_t sign, Entity* entity, bool inView) {}
    virtual void ClearInteractionPrompt() {}
    virtual void PromptConfirm() {}
    // The local player is ready to deploy (sends the ready message).
    virtual void SendReadyToDeploy() {}
    virtual void OpenTextChat() {}
    // The local player takes station; at the commander's station the
    // commander starts interacting. Screens that override call the base.
    virtual void SetLobbyStation(int32_t station) {
        if (station == kCommanderStation)
            SetCommanderInteracting(true);
    }
    // The local player left its station (the commander's: it stops
    // interacting). Screens that override call the base.
    virtual void ReleaseLobbyStation(int32_t station) {
        if (station == kCommanderStation)
            SetCommanderInteracting(false);
    }
    static constexpr int32_t kCommanderStation = 5;
    // Sets or clears the interacting flag of the commander of the lobby
    // world (the entity "Commander1"), through the hook the gameplay
    // components install at start-up; nothing until then. Set answers the
    // previous hook.
    using CommanderHook = void (*)(bool interacting);
    static CommanderHook SetCommanderHook(CommanderHook hook);
    static void SetCommanderInteracting(bool interacting);
    virtual void ShowMissionProjection(int32_t map, int32_t mission) {}
    // Queues the radio room's tutorial card.
    virtual void QueueRadioRoomTutorial() {}
    // The radio room has news to show.
    virtual bool HasRadioRoomNews() const { return false; }
    // World icons for the current frame (the HUD's icon list): icon is the
    // marker's type ("P1", "player_comm", "HQ_green"), state "default" or
    // "warning", info the text shown with it, offset added to the entity's
    // position, extra a suffix of the marker's name ("" none). The texts are
    // copied.
    virtual void AddIcon(Entity* entity, const char* icon, const char* state, const WString& info,
                         const vec3& offset, const char* extra) {}
    // Adds a special icon ("Miniboss") over entity, the same way.
    virtual void AddSpecialIcon(Entity* entity, const char* icon, const char* state, const WString& info,
                                const vec3& offset) {}
    // Shows a slot's fitting again (screenIndex: the slot's index on the
    // lobby screen, from the screen's own slot mapping).
    virtual void RefreshSlot(int32_t screenIndex, bool flag) {}
    // A player's pilot clothing or emplacement changed (the lobby fitting
    // messages' handlers): the bay shows it again when it shows that
    // player.
    virtual void RefreshForPlayer(int32_t player) {}
    virtual void SetEmplacementChanged(int32_t player) {}

    bool IsShown() const { return m_shown; }
    // Free roam, refresh, the HUD's own cutscene, its one-time start
    // screen and its readiness.
    bool freeRoam = false;
    bool needsRefresh = false;
    int32_t ownCutscene = -1;
    bool startScreenShown = false;
    bool ready = false;

private:
    bool m_shown = false;
};

}  // namespace Yx
