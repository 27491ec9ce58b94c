// ProfileOnlineFixture: the online platform as the profile's tests and the
// session layer's statistics tests meet it. One OnlineHub with the game's
// four named boards and its 23 achievement names, a local user with a
// persona name and two friends, a stranger, entries on the lifetime board,
// and a HubClient of the local user installed as the platform client for
// the fixture's life (the previous client is put back at its end).
//
// Statistics and leaderboard reports are due kLatencyMs after their call;
// Pump(n) advances the hub's clock by that much and runs the client's
// callbacks, n times. Entries carry their statistics columns in the detail
// integers as the uploader writes them: a count byte, then per column an id
// byte and its 32-bit value in little-endian bytes, unaligned, in the 256
// bytes of the 64 integers (PackStatColumns).
//
// Header-only; no test framework, so benchmarks may use it too. Link
// yx_platform_online.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"
#include "platform/online/platform_client.h"

namespace Yx::test {

// The game's boards, in the order of their board kinds.
inline constexpr const char* kProfileBoardNames[] = {
    "LEADERBOARD_ID_LIFETIME",
    "LEADERBOARD_ID_SURVIVAL",
    "LEADERBOARD_ID_SWAMP",
    "LEADERBOARD_ID_SETTLEMENT",
};

// The game's achievements; the platform index of each is its position + 1.
inline constexpr const char* kProfileAchievementNames[] = {
    "ACHIEVEMENT_PROG_TUTORIAL",
    "ACHIEVEMENT_PROG_EUROPE",
    "ACHIEVEMENT_PROG_AFRICA",
    "ACHIEVEMENT_PROG_PACIFIC",
    "ACHIEVEMENT_PROG_BRONZE",
    "ACHIEVEMENT_PROG_SILVER",
    "ACHIEVEMENT_PROG_GOLD",
    "ACHIEVEMENT_COLL_CASH",
    "ACHIEVEMENT_COLL_SCRAP",
    "ACHIEVEMENT_MP_4PLAYER",
    "ACHIEVEMENT_MP_10MISSIONS",
    "ACHIEVEMENT_MP_EUROPE",
    "ACHIEVEMENT_MP_AFRICA",
    "ACHIEVEMENT_MP_PACIFIC",
    "ACHIEVEMENT_CORE_5000MONO",
    "ACHIEVEMENT_CORE_PURCHASE",
    "ACHIEVEMENT_CRAZY_RICOCHET",
    "ACHIEVEMENT_CRAZY_EXPLOSION",
    "ACHIEVEMENT_CRAZY_PACIFIST",
    "ACHIEVEMENT_CRAZY_RAZ",
    "ACHIEVEMENT_DLC_PROG_MARS",
    "ACHIEVEMENT_DLC_PROG_SURVIVAL_SWAMP",
    "ACHIEVEMENT_DLC_PROG_SURVIVAL_SETTLEMENT",
};

// One statistics column of an entry.
struct StatColumn {
    uint8_t id = 0;
    int32_t value = 0;
};

// The most columns the 256 detail bytes hold after their count byte.
inline constexpr uint32_t kMaxStatColumns = (4 * kLeaderboardDetailCount - 1) / 5;

using EntryDetails = std::array<int32_t, kLeaderboardDetailCount>;

// Byte index of the detail block, in the platform's little-endian order.
inline uint8_t DetailByte(const EntryDetails& details, uint32_t index) {
    return uint8_t(uint32_t(details[index / 4]) >> (8 * (index % 4)));
}
inline void SetDetailByte(EntryDetails& details, uint32_t index, uint8_t byte) {
    const uint32_t shift = 8 * (index % 4);
    uint32_t word = uint32_t(details[index / 4]);
    word = (word & ~(0xFFu << shift)) | uint32_t(byte) << shift;
    details[index / 4] = int32_t(word);
}

// The detail integers of the columns (beyond kMaxStatColumns, the rest are
// left out), written byte by byte.
inline EntryDetails PackStatColumns(const StatColumn* columns, size_t count) {
    EntryDetails details{};
    const uint32_t kept = count < kMaxStatColumns ? uint32_t(count) : kMaxStatColumns;
    for (uint32_t k = 0; k < kept; ++k) {
        const uint32_t at = 1 + 5 * k;
        SetDetailByte(details, at, columns[k].id);
        for (uint32_t i = 0; i < 4; ++i)
            SetDetailByte(details, at + 1 + i, uint8_t(uint32_t(columns[k].value) >> (8 * i)));
    }
    SetDetailByte(details, 0, uint8_t(kept));
    return details;
}
inline EntryDetails PackStatColumns(std::initializer_list<StatColumn> columns) {
    return PackStatColumns(columns.begin(), columns.size());
}

inline EntryDetails DetailsOf(const LeaderboardEntry& entry) {
    EntryDetails details;
    for (int32_t i = 0; i < kLeaderboardDetailCount; ++i)
        details[size_t(i)] = entry.details[i];
    return details;
}

// The columns of detail integers, as the reader decodes them: the counted
// pairs, stopping at the end of the 256 bytes.
inline std::vector<StatColumn> UnpackStatColumns(const EntryDetails& details) {
    std::vector<StatColumn> columns;
    const uint32_t count = DetailByte(details, 0);
    for (uint32_t k = 0, at = 1; k < count && at + 5 <= 4 * kLeaderboardDetailCount; ++k, at += 5) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < 4; ++i)
            value |= uint32_t(DetailByte(details, at + 1 + i)) << (8 * i);
        columns.push_back(StatColumn{DetailByte(details, at), int32_t(value)});
    }
    return columns;
}

class ProfileOnlineFixture {
public:
    static constexpr uint64_t kLatencyMs = 20;

    explicit ProfileOnlineFixture(uint32_t seed = 1) : hub(Settings(seed)) {
        local = hub.AddUser("Local Pilot");
        friends = {hub.AddUser("Wingman"), hub.AddUser("Anchor")};
        stranger = hub.AddUser("Stranger");
        hub.SetFriends(local, friends.data(), uint32_t(friends.size()));
        for (const char* board : kProfileBoardNames)
            hub.AddLeaderboard(board);
        hub.SetAchievementNames(kProfileAchievementNames, uint32_t(std::size(kProfileAchievementNames)));
        Upload(friends[0], kProfileBoardNames[0], 300, {{1, 12}, {2, 3}});
        Upload(stranger, kProfileBoardNames[0], 200, {{1, 7}});
        Upload(friends[1], kProfileBoardNames[0], 100, {});
        client = std::make_unique<HubClient>(hub, local);
        client->Init();
        m_previous = PlatformClient::Set(client.get());
    }
    ~ProfileOnlineFixture() {
        PlatformClient::Set(m_previous);
        client->Shutdown();
    }
    ProfileOnlineFixture(const ProfileOnlineFixture&) = delete;
    ProfileOnlineFixture& operator=(const ProfileOnlineFixture&) = delete;

    // A board's handle (what a find answers); 0 for an unknown name.
    uint64_t Board(const char* name) const { return hub.LeaderboardHandle(name); }
    // Puts user's entry on the board, replacing any: score and columns.
    bool Upload(uint64_t user, const char* board, int32_t score, std::initializer_list<StatColumn> columns) {
        const EntryDetails packed = PackStatColumns(columns);
        int32_t details[kLeaderboardDetailCount];
        for (int32_t i = 0; i < kLeaderboardDetailCount; ++i)
            details[i] = packed[size_t(i)];
        return hub.SetLeaderboardEntry(Board(board), user, score, details);
    }
    // n times: the hub's clock moves on by the latency, the client's
    // callbacks run.
    void Pump(int n = 1) {
        for (int i = 0; i < n; ++i) {
            hub.Advance(kLatencyMs);
            client->RunCallbacks();
        }
    }

    OnlineHub hub;
    uint64_t local = 0;  // "Local Pilot", no entries
    std::vector<uint64_t> friends;  // "Wingman" (300 on the lifetime board), "Anchor" (100)
    uint64_t stranger = 0;          // "Stranger" (200), no friend of the local user
    std::unique_ptr<HubClient> client;

private:
    static OnlineHubSettings Settings(uint32_t seed) {
        OnlineHubSettings settings;
        settings.seed = seed;
        settings.callLatencyMs = kLatencyMs;
        return settings;
    }

    PlatformClient* m_previous = nullptr;
};

}  // namespace Yx::test
