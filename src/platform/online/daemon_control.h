// DaemonControl: a controller's connection to the online daemon. Tests and
// scripts drive the shared platform's faults through it while clients run:
// users logged off and on, loss, latency and jitter, partitions between two
// users, a user removed (its connection closed), and the lobbies listed with
// their members and data; leaderboards, friends lists, achievement names,
// the services of a user and the latency of statistics calls are
// configured, and a user's next statistics or leaderboard call made to fail.
//
// Each control waits for the daemon's answer and answers whether it was
// done; false also when the connection is lost. The role needs the daemon's
// controller credential, which onlined writes to a file only its user can
// read (ReadDaemonCredential).
//
// Threading: one thread at a time.
#pragma once
#include <cstdint>

#include "platform/online/daemon_link.h"
#include "platform/online/daemon_protocol.h"
#include "platform/online/online_hub.h"

namespace Yx {

class DaemonControl {
public:
    // False (logged) when the daemon does not answer or refuses (a wrong
    // credential among the reasons).
    bool Connect(const DaemonAddress& address, const String& credential);
    void Close() { m_link.Close(); }
    bool IsConnected() const { return m_link.IsOpen(); }

    bool SetLoggedOn(uint64_t user, bool loggedOn);
    bool SetFaults(const OnlineFaults& faults);
    bool Partition(uint64_t a, uint64_t b);
    bool Heal(uint64_t a, uint64_t b);
    bool RemoveUser(uint64_t user);
    bool AddLeaderboard(const char* name);
    bool SetFriends(uint64_t user, const uint64_t* friends, uint32_t count);
    bool SetInterfaces(uint64_t user, const OnlineInterfaces& interfaces);
    bool FailNext(uint64_t user, OnlineOp op, OnlineFailure how);
    bool ResetLeaderboard(const char* name);
    // Names without line breaks.
    bool SetAchievementNames(const char* const* names, uint32_t count);
    bool SetCallLatency(uint32_t ms);
    // Every lobby in creation order (listing.truncated when they did not
    // fit one frame).
    bool ListLobbies(DaemonLobbyListing& listing);

private:
    bool Ask(DaemonFrame& request);

    DaemonLink m_link;
};

// The credential in the file at path (its first line); false, logged, when
// the file cannot be read or holds none.
bool ReadDaemonCredential(const char* path, String& credential);

}  // namespace Yx
