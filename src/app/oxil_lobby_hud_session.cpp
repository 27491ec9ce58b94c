// What the lobby HUD asks of the game-layer session: its fittings, the
// offered mission, the mission screen's display and the station locks go
// to the peers as the lobby's messages, so every peer sees them; the rest
// keeps the HUD session's defaults. Installed at start-up.
#include "core/trace.h"
#include "game/player/lobby_station_messages.h"
#include "game/session/lobby_messages.h"
#include "game/session/oxil_session.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "profile/oxil_profile.h"
#include "ui/lobby/lobby_hud_session.h"

namespace Yx {

namespace {

// Holds no state: every call looks up the current session or local profile again, so one object
// serves all sessions. Where neither is present, setters do nothing and queries give false or 0.
class OxilLobbyHudSession final : public LobbyHudSession {
public:
    void SetMap(uint32_t map) override {
        if (OxilSession* session = OxilSession::Of(GetCurrentGameSession()))
            session->SetMap(map);
    }
    void SetMission(uint32_t mission) override {
        if (OxilSession* session = OxilSession::Of(GetCurrentGameSession()))
            session->SetMission(mission);
    }
    // Without a network session the HUD session's defaults apply the
    // request to this peer at once; over one it goes to the peers.
    void SendSetMapDisplay(uint32_t map, uint32_t mission, bool refresh) override {
        // The Yx:: prefix is needed, because inside the class the plain name finds this method and
        // hides the namespace function that builds the message.
        if (GameSession* session = Networked())
            Yx::SendSetMapDisplay(*session, map, mission, refresh);
        else
            LobbyHudSession::SendSetMapDisplay(map, mission, refresh);
    }
    void SendRequestStationLock(int32_t station, bool lock) override {
        if (GameSession* session = Networked()) {
            // The message carries the station unsigned, so a negative one is dropped here; -1
            // would otherwise go out as 4294967295. The local default below receives the value
            // unchanged.
            if (station >= 0)
                Yx::SendRequestStationLock(*session, uint32_t(station), lock);
        } else {
            LobbyHudSession::SendRequestStationLock(station, lock);
        }
    }
    void SendLockStation(int32_t station, bool lock, int32_t player) override {
        if (GameSession* session = Networked()) {
            if (station >= 0)
                Yx::SendLockStation(*session, uint32_t(station), lock, player);
        } else {
            LobbyHudSession::SendLockStation(station, lock, player);
        }
    }
    void SendReadyToDeploy(int32_t player) override {
        GameSession* session = Networked();
        if (session == nullptr)
            return LobbyHudSession::SendReadyToDeploy(player);
        // Over the network a peer announces only its own readiness; a call for another player's
        // index is ignored. The value sent is always true, so this path cannot withdraw it.
        if (player == session->LocalPlayerIndex())
            Yx::SendReadyToDeploy(*session, true);
    }
    // Over a network session to everybody; without one this peer acts on
    // it at once.
    void SendActivateMission(uint32_t map, uint32_t mission) override {
        // Tests for a current session rather than Networked(), since the same send covers play
        // with and without a network.
        if (GameSession* session = GetCurrentGameSession())
            Yx::SendActivateMission(*session, map, mission);
    }
    void SendCancelMission() override {
        if (GameSession* session = GetCurrentGameSession())
            Yx::SendCancelMission(*session);
    }
    // The map comes from the game's own setup data, and 0 stands for no session or no such data.
    uint32_t SelectedMap() override {
        const GameSession* session = GetCurrentGameSession();
        const OxilGameData* game = session != nullptr ? OxilSetupData::GameOf(session->Setup()) : nullptr;
        return game != nullptr ? game->selectedMap : 0;
    }
    uint32_t SelectedMission() override {
        const GameSession* session = GetCurrentGameSession();
        const GameSetupData* game = session != nullptr ? session->Setup().GetGame() : nullptr;
        // missionID is signed, so zero and negative values are reported as 0 before the cast could
        // turn them into huge numbers.
        return game != nullptr && game->missionID > 0 ? uint32_t(game->missionID) : 0;
    }
    // The profile's records: its tutorials, gates, flags, loot and regiment.
    bool IsTutorialCompleted(const char* name) override {
        const OxilProfile* profile = OxilProfile::GetLocal();
        return profile != nullptr && profile->IsTutorialCompleted(Name::Intern(name));
    }
    void MarkTutorialCompleted(const char* name) override {
        if (OxilProfile* profile = OxilProfile::GetLocal())
            profile->MarkTutorialCompleted(Name::Intern(name));
    }
    uint32_t GateValue(uint32_t key) override {
        const OxilProfile* profile = OxilProfile::GetLocal();
        return profile != nullptr ? profile->GateValue(key) : 0u;
    }
    bool PlayedBeach() override {
        const OxilProfile* profile = OxilProfile::GetLocal();
        return profile != nullptr && profile->PlayedBeach();
    }
    void SetPlayedContentIntro() override {
        if (OxilProfile* profile = OxilProfile::GetLocal())
            profile->SetPlayedDLC();
    }
    // Without a local profile the array is left as the caller passed it.
    void LastLootItems(Array<MechItemRef>& out) override {
        if (const OxilProfile* profile = OxilProfile::GetLocal())
            profile->LastLootItems(out);
    }
    void ClearProfileLoot() override {
        if (OxilProfile* profile = OxilProfile::GetLocal())
            profile->ClearLootRecords();
    }
    void RefreshRegiment() override {
        if (OxilProfile* profile = OxilProfile::GetLocal())
            profile->RefreshRegimentRows();
    }
    bool RegimentRequestPending() override {
        const OxilProfile* profile = OxilProfile::GetLocal();
        return profile != nullptr && profile->RegimentRequestPending();
    }
    // This query and the personal one below share RegimentTotalChanged: false selects the
    // regiment's total, true the personal one.
    bool RegimentChallengeChanged() override {
        const OxilProfile* profile = OxilProfile::GetLocal();
        return profile != nullptr && profile->RegimentTotalChanged(false);
    }
    bool PersonalChallengeChanged() override {
        const OxilProfile* profile = OxilProfile::GetLocal();
        return profile != nullptr && profile->RegimentTotalChanged(true);
    }
    // Appends one row for each list of rewards and does not clear the output first, so a caller
    // wanting only these rows passes an empty array.
    void RewardRows(int32_t which, Array<Array<LobbyReward>>& out) override {
        for (const Array<RegimentChallengeReward>& levels : OxilProfile::ChallengeRewards(which)) {
            Array<LobbyReward> row;
            for (const RegimentChallengeReward& reward : levels) {
                // A reward may have no mech item, and then its loot ID becomes -1: 500 cash and 20
                // XP alone give {-1, 500, 20}.
                const MechItem* item = reward.mechReward.IsValid() ? reward.mechReward.Get() : nullptr;
                row.PushBack(LobbyReward{item != nullptr ? item->lootID : -1, int32_t(reward.cashReward),
                                         int32_t(reward.xpReward)});
            }
            out.PushBack(std::move(row));
        }
    }

private:
    // A session counts as networked only when its state is 0 or above. Null therefore covers both
    // no session and a purely local one, and sends the callers to their local path.
    static GameSession* Networked() {
        GameSession* session = GetCurrentGameSession();
        return session != nullptr && session->NetworkSessionState() >= 0 ? session : nullptr;
    }

public:
    // The host orders every fitting for all peers; only the local player's
    // own parts are asked for.
    void SendFitting(int32_t message, int32_t player, int32_t field, int32_t item) override {
        GameSession* session = GetCurrentGameSession();
        // The test for a negative player stands on its own, so that -1 could not pass by matching
        // a local index of -1.
        if (session == nullptr || player < 0 || player != session->LocalPlayerIndex())
            return;
        // The range test relies on the part messages being numbered consecutively between these
        // two constants. It also comes before the narrowing to uint8_t, where 300 would wrap to
        // 44.
        const bool part = message >= kNetMsg_MechLegs && message <= kNetMsg_DriverJacket;
        // SendLobbyPart runs only for a message in range, and its refusal logs the same warning as
        // a message outside it.
        if (!part || !SendLobbyPart(*session, uint8_t(message), field, item))
            Trace::Printf(TT_Net, TL_Warning, "The lobby HUD asked for fitting message %d, which is none", message);
    }
};

OxilLobbyHudSession g_session;
// The comma expression registers the object during static initialisation and then yields true; the
// constant exists for that side effect. g_session must stay defined above it, as initialisation
// follows the order within the file.
const bool kInstalled = (SetLobbyHudSession(&g_session), true);

}  // namespace

}  // namespace Yx
