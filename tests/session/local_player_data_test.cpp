// The local player's messages carry the local profile: two peers over one
// hub, where a player's extended record (its loadout) lands in the other
// peer's slot for that player and nowhere else, and a record that does not
// read whole leaves the slot as it was; a local game's own slot holds it too.
#include <gtest/gtest.h>

#include "core/stream.h"
#include "net/session_messages.h"
#include "object/text/text_input_data_stream.h"
#include "profile/data/game_options.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/game_profile.h"
#include "profile/oxil_profile.h"
#include "session/session_manager.h"
#include "session/session_world.h"
#include "support/test_support.h"

namespace Yx {
namespace {

class ProfileWithRecord : public GameProfile {
public:
    ExtendedOxilProfileData* Extended() override { return &record; }
    ExtendedOxilProfileData record;
};

// Makes profile the local one for the scope.
class LocalProfileScope {
public:
    explicit LocalProfileScope(GameProfile* profile) : m_previous(GameProfile::SetLocal(profile)) {}
    ~LocalProfileScope() { GameProfile::SetLocal(m_previous); }

private:
    GameProfile* m_previous;
};

Loadout MechWith(int32_t chassis) {
    Loadout loadout;
    loadout.legsID = 1;
    loadout.chassisID = chassis;
    return loadout;
}

const ExtendedOxilProfileData* RecordOf(test::ManagerWorld& world, int peer, int32_t player) {
    GameSession* session = world.Manager(peer).GetCurrentSession();
    return session != nullptr ? ExtendedOxilProfileData::Of(session->Setup().GetPlayer(player)) : nullptr;
}

bool HoldsMech(const ExtendedOxilProfileData* record, int32_t chassis) {
    return record != nullptr && record->loadouts.Count() == 1 && record->loadouts[0].chassisID == chassis;
}

TEST(LocalPlayerData, TheInformationMessageCarriesTheLocalProfile) {
    ProfileWithRecord profile;
    profile.record.xp = 41;
    profile.record.loadouts.PushBack(MechWith(12));
    profile.Options()->fov = 70.0f;
    LocalProfileScope scope(&profile);

    NetMsgPlayerInfo info(true, 0, nullptr);
    EXPECT_GT(info.name.Length(), 0u);  // the system's name without a persona
    ExtendedOxilProfileData read;
    MemReader reader(info.extended.Data(), info.extended.Count());
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(reader.BytesLeft(), 0u);
    EXPECT_EQ(read.xp, 41u);
    EXPECT_TRUE(HoldsMech(&read, 12));
    GameOptions options;
    TextInputDataStream text(info.options.CStr(), info.options.Length());
    ASSERT_TRUE(GameOptions::Read(options, text));
    EXPECT_EQ(options.fov, 70.0f);

    // Without a profile: the name alone.
    LocalProfileScope none(nullptr);
    NetMsgPlayerExtended extended(true);
    EXPECT_TRUE(extended.extended.IsEmpty());
    NetMsgPlayerInfo bare(true, 0, nullptr);
    EXPECT_GT(bare.name.Length(), 0u);
    EXPECT_TRUE(bare.options.IsEmpty());
    EXPECT_TRUE(bare.extended.IsEmpty());
}

TEST(LocalPlayerData, APeersRecordReachesOnlyItsSlotOnTheOtherPeer) {
    test::ManagerWorld world;
    world.Form(2);
    const int32_t a = world.Manager(0).GetCurrentSession()->GetLocalPlayerIndex();
    const int32_t b = world.Manager(1).GetCurrentSession()->GetLocalPlayerIndex();
    ASSERT_NE(a, b);

    ProfileWithRecord profileB;
    profileB.record.xp = 77;
    profileB.record.loadouts.PushBack(MechWith(10));
    {
        // The messages are built as they are sent: B's profile is the local
        // one only while B sends.
        LocalProfileScope scope(&profileB);
        world.Manager(1).BroadcastPlayerDataAll(OxilProfile::kSendExtendedRecord);
    }
    ASSERT_TRUE(world.RunUntil([&] { return HoldsMech(RecordOf(world, 0, b), 10); }));
    EXPECT_EQ(RecordOf(world, 0, b)->xp, 77u);
    EXPECT_TRUE(HoldsMech(RecordOf(world, 1, b), 10));  // the sender hears itself
    for (const int peer : {0, 1}) {
        const ExtendedOxilProfileData* own = RecordOf(world, peer, a);
        EXPECT_TRUE(own == nullptr || own->loadouts.IsEmpty()) << peer;
    }

    // A form with a byte past its end is refused whole: A's slot for B
    // keeps the record it had.
    ExtendedOxilProfileData hostile;
    hostile.loadouts.PushBack(MechWith(99));
    ArrayWriter writer;
    ASSERT_TRUE(hostile.Write(writer));
    auto* message = new NetMsgPlayerExtended();
    message->extended = writer.Bytes();
    message->extended.PushBack(0);
    test::TraceCapture capture;
    world.Manager(1).GetCurrentSession()->SendMessage(message);
    const auto refusals = [&] {
        int count = 0;
        for (const test::TraceLine& line : capture.Lines())
            count += line.text.find("extended record does not read") != std::string::npos ? 1 : 0;
        return count;
    };
    EXPECT_EQ(refusals(), 1);  // the sender's own copy, handled at once
    // Then the copy that comes back to the sender, and A's.
    ASSERT_TRUE(world.RunUntil([&] { return refusals() == 3; }));
    EXPECT_TRUE(HoldsMech(RecordOf(world, 0, b), 10));
}

// A game without a network session: its loopback peer gives the local
// player's own slot the profile's record when the game is hosted and again
// whenever the profile sends it, as the rules read medals, experience and
// the loadout from that slot.
TEST(LocalPlayerData, ALocalGamesOwnSlotHoldsTheProfilesRecord) {
    ProfileWithRecord profile;
    profile.record.xp = 41;
    profile.record.loadouts.PushBack(MechWith(12));
    LocalProfileScope scope(&profile);
    SessionManager manager;
    ASSERT_EQ(manager.Host(kSessionKind_Local, true, false), kSessionResult_Ok);
    GameSession* session = manager.GetCurrentSession();
    ASSERT_NE(session, nullptr);
    const auto own = [&] {
        return ExtendedOxilProfileData::Of(session->Setup().GetPlayer(session->GetLocalPlayerIndex()));
    };
    manager.Update(0.0f);
    ASSERT_TRUE(HoldsMech(own(), 12));
    EXPECT_EQ(own()->xp, 41u);

    profile.record.xp = 1091;
    manager.BroadcastPlayerDataAll(OxilProfile::kSendExtendedRecord);
    manager.Update(0.0f);
    EXPECT_EQ(own()->xp, 1091u);
}

}  // namespace
}  // namespace Yx
