// SessionManagerFrontEnd: the front end's view of the process's session
// manager and of its local profile. The manager is looked up on every call
// (SessionManager::Get), because the front end exists before the manager and
// outlives it at shut-down; without one every call answers as the base does.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "app/frontend.h"

namespace Yx {

class SessionManager;

class SessionManagerFrontEnd : public FrontEndSessions {
public:
    int32_t Request() const override;
    void SetRequest(int32_t request) override;
    void Reset() override;
    int32_t Host(int32_t kind, bool advertise, bool online) override;
    void OnJoinStarted() override;
    int32_t LastHostOrJoinResult() const override;
    int32_t TopSessionState() const override;
    // pausedAtStart: the session pauses the game once it is in play.
    bool LaunchTopSession(uint32_t levelId, bool pausedAtStart) override;
    GameSession* CurrentSession() const override;
    bool LaunchCurrentSession(uint32_t levelId) override;
    // The manager makes the slot's profile when there is none; with one,
    // only its user changes.
    void SetActiveUserSlot(int32_t slot) override;

    bool HasProfile() const override;
    GameOptions* ProfileOptions() override;
    void SaveProfileOptions() override;
    // The profile's platform user (0 without a platform log-on).
    uint64_t ProfileUserId() const override;
    // The profile's save storage, made first when the game allows saves.
    bool ProfileHasSaveStorage() const override;
    // Everything the profile keeps, read again from its storage.
    void LoadProfileData() override;
    bool PlayedTutorial() const override;
    CampaignProgress NextCampaignMission() const override;
};

}  // namespace Yx
