/*
 * Forwards the front end's session and profile calls to the session manager. The class holds no
 * state, so every answer reflects the manager and profile of that moment. Without a manager,
 * queries either defer to FrontEndSessions or answer null, false or zero, and commands are
 * dropped. Profile and Launch hold the null and range checks that the overrides share.
 */
#include "app/frontend_session_port.h"

#include <limits>

#include "app/frontend.h"
#include "app/level_registry.h"
#include "profile/game_profile.h"
#include "session/session_manager.h"

namespace Yx {

// The front end's numbers are the session layer's.
static_assert(kSessionKindLocal == kSessionKind_Local && kSessionKindOnline == kSessionKind_InternetLobby &&
              kSessionKindLocalNetwork == kSessionKind_LocalNetwork);
static_assert(kSessionStateFailed == kSessionState_Failed && kSessionStateInLobby == kSessionState_Ready);
// Request and SetRequest hand the word over unconverted, so a renumbering on either side has to
// stop the build here.
static_assert(kFrontEndRequestHost == kRequestWord_Start && kFrontEndRequestJoin == kRequestWord_Join);

namespace {

// Null means no manager or no local profile; callers cannot tell the two apart.
GameProfile* Profile() {
    const SessionManager* manager = SessionManager::Get();
    return manager != nullptr ? manager->LocalProfile() : nullptr;
}

// A level id the manager's signed word cannot hold launches nothing.
bool Launch(uint32_t levelId, bool pausedAtStart) {
    SessionManager* manager = SessionManager::Get();
    // The largest id accepted is 2147483647; 2147483648 would turn negative in the cast below, so
    // it is refused before the manager is called.
    if (manager == nullptr || levelId > uint32_t(std::numeric_limits<int32_t>::max()))
        return false;
    return manager->LaunchGame(int32_t(levelId), pausedAtStart);
}

}  // namespace

int32_t SessionManagerFrontEnd::Request() const {
    const SessionManager* manager = SessionManager::Get();
    return manager != nullptr ? manager->requestWord : FrontEndSessions::Request();
}

// Without a manager the word is not kept, so a later Request answers the base's value and not this
// one.
void SessionManagerFrontEnd::SetRequest(int32_t request) {
    if (SessionManager* manager = SessionManager::Get())
        manager->requestWord = request;
}

void SessionManagerFrontEnd::Reset() {
    if (SessionManager* manager = SessionManager::Get())
        manager->Reset();
}

int32_t SessionManagerFrontEnd::Host(int32_t kind, bool advertise, bool online) {
    SessionManager* manager = SessionManager::Get();
    if (manager == nullptr)
        return FrontEndSessions::Host(kind, advertise, online);
    // The result is kept so that the levels are reloaded only after a successful host; a failure
    // leaves the registry as it was. The caller gets the manager's result even when there is no
    // registry.
    const int32_t result = manager->Host(kind, advertise, online);
    // A new session plays the levels the data lists now.
    if (result == kSessionResult_Ok)
        if (LevelRegistry* levels = LevelRegistry::Get())
            levels->LoadAll();
    return result;
}

// Same reload as in Host, but done without looking at any result.
void SessionManagerFrontEnd::OnJoinStarted() {
    if (LevelRegistry* levels = LevelRegistry::Get())
        levels->LoadAll();
}

int32_t SessionManagerFrontEnd::LastHostOrJoinResult() const {
    const SessionManager* manager = SessionManager::Get();
    return manager != nullptr ? manager->LastResult() : FrontEndSessions::LastHostOrJoinResult();
}

int32_t SessionManagerFrontEnd::TopSessionState() const {
    const SessionManager* manager = SessionManager::Get();
    return manager != nullptr ? manager->TopSessionState() : FrontEndSessions::TopSessionState();
}

bool SessionManagerFrontEnd::LaunchTopSession(uint32_t levelId, bool pausedAtStart) {
    return Launch(levelId, pausedAtStart);
}

GameSession* SessionManagerFrontEnd::CurrentSession() const {
    const SessionManager* manager = SessionManager::Get();
    return manager != nullptr ? manager->GetCurrentSession() : nullptr;
}

// Differs from LaunchTopSession only in never asking for a paused start; both launch through the
// same manager call.
bool SessionManagerFrontEnd::LaunchCurrentSession(uint32_t levelId) { return Launch(levelId, false); }

void SessionManagerFrontEnd::SetActiveUserSlot(int32_t slot) {
    if (SessionManager* manager = SessionManager::Get())
        manager->CreateProfileFor(slot, false, true);
}

bool SessionManagerFrontEnd::HasProfile() const { return Profile() != nullptr; }

uint64_t SessionManagerFrontEnd::ProfileUserId() const {
    const GameProfile* profile = Profile();
    // Zero also stands for a missing profile, so use HasProfile to tell the cases apart.
    return profile != nullptr ? profile->LocalUserId() : 0;
}

bool SessionManagerFrontEnd::ProfileHasSaveStorage() const {
    GameProfile* profile = Profile();
    if (profile == nullptr)
        return false;
    // This query can change the profile despite being const: the storage is made first, and only
    // then is the pointer read under the profile's lock.
    profile->EnsureSaveStorage();
    GameProfile::LockScope lock(*profile);
    return profile->Storage() != nullptr;
}

void SessionManagerFrontEnd::LoadProfileData() {
    if (GameProfile* profile = Profile())
        profile->LoadAll(0);
}

GameOptions* SessionManagerFrontEnd::ProfileOptions() {
    GameProfile* profile = Profile();
    // The options belong to the profile, so the result can be null and should be fetched again
    // after the profile may have changed.
    return profile != nullptr ? profile->Options() : nullptr;
}

void SessionManagerFrontEnd::SaveProfileOptions() {
    if (GameProfile* profile = Profile())
        profile->SaveOptions();
}

bool SessionManagerFrontEnd::PlayedTutorial() const {
    const GameProfile* profile = Profile();
    return profile != nullptr && profile->PlayedTutorial();
}

CampaignProgress SessionManagerFrontEnd::NextCampaignMission() const {
    // Without a profile the default-constructed values are the answer.
    CampaignProgress progress;
    if (const GameProfile* profile = Profile()) {
        progress.levelId = profile->NextCampaignLevel();
        progress.finished = profile->CampaignFinished();
    }
    return progress;
}

}  // namespace Yx
