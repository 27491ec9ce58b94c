// The notification base through its script functions: the once-only rule,
// the update pass, the argument counts and kinds of every function, the
// every-player functions and what game.RemoveNotification accepts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/memory.h"
#include "game/rules/notification_kinds.h"
#include "game/rules/test_notifications.h"
#include "object/entity/messages.h"
#include "object/reflection/rtti_type.h"
#include "object/script/lua_api.h"

namespace Yx::test {
namespace {

// Kind(...): "none" without a value, "nil", else the value's class name.
constexpr const char* kResultKind = R"lua(
function Kind(...)
    if select("#", ...) == 0 then return "none" end
    local v = ...
    if v == nil then return "nil" end
    return rtti.GetClassName(v)
end
)lua";

Entity* s_notificationKillTarget = nullptr;

// Kill(): two KilledMessages to the test's target.
int KillTwiceForNotificationTest(lua_State*) {
    for (int i = 0; i < 2; ++i) {
        auto* killed = new KilledMessage;
        killed->victim.Set(s_notificationKillTarget);
        SendMessage(killed, s_notificationKillTarget);
    }
    return 0;
}

// A heap that refuses every block.
void* RefuseNotificationBlocks(size_t) { return nullptr; }
void ReleaseNotificationBlocks(void* block) { std::free(block); }

class MissionNotifications : public NotificationFixture {
protected:
    void SetUp() override {
        NotificationFixture::SetUp();
        ASSERT_EQ(Run(kResultKind), "");
    }
};

TEST_F(MissionNotifications, KindsAreRegisteredBelowTheBase) {
    EXPECT_STREQ(MissionNotification::StaticType().Parent()->CStr(), "RTTIObject");
    for (const RTTIType* type : {&TimerNotification::StaticType(), &TriggerNotification::StaticType(),
                                 &WaveBeginningNotification::StaticType(), &InputNotification::StaticType()})
        EXPECT_EQ(type->Parent(), &MissionNotification::StaticType()) << type->CStr();
    // A notification needs its mission: the registry makes none.
    EXPECT_EQ(TimerNotification::StaticType().CreateInstance(), nullptr);
}

// A 0-second timer fires at the first update, not at creation, and the
// notification is retired before the script hears it.
TEST_F(MissionNotifications, ATimerOfZeroFiresAtItsFirstUpdate) {
    EXPECT_EQ(Run("t = Note('t', game.NotifyOnTimer(0, M)) return Kind(t)"), "TimerNotification");
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(mission->ActiveNotificationCount(), 1u);
    Tick();
    EXPECT_EQ(Calls(), "t OnTimerExpired Test");
    EXPECT_EQ(mission->ActiveNotificationCount(), 0u);
    // Removing a fired notification, twice, does nothing.
    EXPECT_EQ(Run("game.RemoveNotification(t, M) game.RemoveNotification(t, M)"), "");
    Tick();
    Tick();
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(mission->RetiredNotificationCount(), 0u);
}

// The timer's name: absent or nil "Test", a string its text, else empty.
TEST_F(MissionNotifications, TheTimersName) {
    EXPECT_EQ(Run("Note('a', game.NotifyOnTimer(0, M)) Note('b', game.NotifyOnTimer(0, M, nil)) "
                  "Note('c', game.NotifyOnTimer(0, M, 'Named')) Note('d', game.NotifyOnTimer(0, M, 7)) "
                  "return Kind(game.NotifyOnTimer(5))"),
              "none");
    Tick();
    EXPECT_EQ(Calls(), "a OnTimerExpired Test|b OnTimerExpired Test|c OnTimerExpired Named|d OnTimerExpired ");
}

// A timer fires at the first update whose single-precision countdown
// reaches 0: 0.1 s at steps of 1/30 s.
TEST_F(MissionNotifications, ATimerCountsDownInSinglePrecision) {
    Run("Note('t', game.NotifyOnTimer(0.1, M))");
    const float dt = 1.0f / 30.0f;
    float remaining = float(0.1);
    int expected = 0;
    while (remaining > 0.0f) {
        remaining -= dt;
        ++expected;
    }
    int ticks = 0;
    while (Calls().empty() && ticks < 10) {
        Tick(dt);
        ++ticks;
    }
    EXPECT_EQ(ticks, expected);
}

// In one pass: a notification told twice by another's callback calls the
// script once; one removed by a callback is updated from the copy and
// calls nothing.
TEST_F(MissionNotifications, CallbacksInOnePassCallEachNotificationOnce) {
    Entity* target = Make("Victim", "Victim");
    s_notificationKillTarget = target;
    lua_register(L, "Kill", &KillTwiceForNotificationTest);
    Run("Note('first', game.NotifyOnTimer(0, M)) Note('k', game.NotifyOnKilled('Victim', M)) "
        "second = Note('second', game.NotifyOnTimer(0, M)) "
        "on.OnTimerExpired = function(m, note) if note ~= second then Kill() game.RemoveNotification(second, M) "
        "Note('later', game.NotifyOnTimer(0, M)) end end");
    Tick();
    EXPECT_EQ(Calls(), "first OnTimerExpired Test|k OnKilled Victim");
    // The one made in the pass waits for the next.
    Tick();
    EXPECT_EQ(Calls(), "later OnTimerExpired Test");
    s_notificationKillTarget = nullptr;
}

// A completed mission's notifications retire without calling the script;
// so does a removed one whose condition holds later.
TEST_F(MissionNotifications, CompletedMissionsAndRemovedNotificationsCallNothing) {
    Run("removed = game.NotifyOnTimer(0, M) game.RemoveNotification(removed, M)");
    Tick();
    Run("game.NotifyOnTimer(0, M) game.NotifyOnWaveBeginning(-1, M)");
    // Completed when it ends; its notifications stay until it is torn down.
    mission->Complete();
    mission->End(false);
    ASSERT_TRUE(mission->IsCompleted());
    Calls();
    Tick();
    EXPECT_EQ(Calls(), "");
    EXPECT_EQ(mission->ActiveNotificationCount(), 0u);
}

// Every function by argument count, with good arguments: a count outside
// its range gives no value, inside it a notification of its kind.
TEST_F(MissionNotifications, ArgumentCountsAndKinds) {
    Make("Thing", "A");
    Make("Thing", "B");
    MakeTrigger("T");
    struct Case {
        const char* function;
        std::vector<std::string> arguments;
        size_t low;
        const char* kind;
    } const cases[] = {
        {"NotifyOnTimer", {"5", "M", "'x'"}, 2, "TimerNotification"},
        {"NotifyOnEntityWasBuffed", {"'A'", "'Haste'", "M"}, 3, "EntityWasBuffedNotification"},
        {"NotifyOnKilled", {"'A'", "M"}, 2, "KilledNotification"},
        {"NotifyOnBaseDestruction", {"M"}, 1, "BaseDestructionNotification"},
        {"NotifyOnButtonInput", {"2", "M", "'A'", "false"}, 3, "InputNotification"},
        {"NotifyOnStickInput", {"1", "M", "'A'"}, 3, "InputNotification"},
        {"NotifyOnMessageReceived", {"'A'", "'KilledMessage'", "M"}, 3, "OnMessageReceivedNotification"},
        {"NotifyOnPlayerAction", {"4", "M", "'A'"}, 3, "PlayerActionNotification"},
        {"NotifyOnTriggerEntered", {"'T'", "M", "'A'"}, 2, "TriggerNotification"},
        {"NotifyOnAllPlayersInsideTrigger", {"'T'", "M"}, 2, "AllPlayersInsideTriggerNotification"},
        {"NotifyOnTriggerExited", {"'T'", "M", "'A'"}, 2, "TriggerNotification"},
        {"NotifyOnEntOfTypeEnteredTrigger", {"'T'", "M", "'Thing'"}, 3, "TriggerNotification"},
        {"NotifyOnEntOfTypeExitedTrigger", {"'T'", "M", "'Thing'"}, 3, "TriggerNotification"},
        {"NotifyOnDialogSetDone", {"'Intro'", "'A'", "M"}, 3, "DialogSetDoneNotification"},
        {"NotifyOnEntityOnScreen", {"'A'", "M", "'B'", "50"}, 3, "EntityOnScreenNotification"},
        {"NotifyOnEntityHurtByEntity", {"'A'", "'B'", "M", "true"}, 3, "EntityHurtByEntityNotification"},
        {"NotifyOnEntityHealthLevelReached", {"'A'", "0.5", "M"}, 3, "EntityHealthLevelReachedNotification"},
        {"TaskNotifyOnCameraCalibration", {"true", "false", "M", "'A'"}, 4, "CameraCalibrationTaskNotification"},
        {"NotifyOnCutsceneDone", {"rtti.GetEntityNamed('A')", "'Intro'", "M"}, 3, "CutsceneDoneNotification"},
        {"NotifyOnPrototypeNearPrototype", {"1", "'Thing'", "2", "'Thing'", "10", "false", "M"}, 7,
         "PrototypeNearPrototypeNotification"},
        {"NotifyOnTimeOfDay", {"6", "30", "M"}, 3, "TimeOfDayNotification"},
        {"NotifyOnEntityPathableToPoint", {"'A'", "1", "2", "3", "M"}, 5, "EntityPathableToPointNotification"},
        {"NotifyOnWaveComplete", {"3", "M"}, 2, "WaveCompleteNotification"},
        {"NotifyOnWaveBeginning", {"3", "M"}, 2, "WaveBeginningNotification"},
    };
    for (const Case& c : cases) {
        for (size_t count = 0; count <= c.arguments.size() + 1; ++count) {
            std::string call = std::string("return Kind(game.") + c.function + "(";
            for (size_t i = 0; i < count; ++i)
                call += (i > 0 ? ", " : "") + (i < c.arguments.size() ? c.arguments[i] : std::string("1"));
            const bool inRange = count >= c.low && count <= c.arguments.size();
            EXPECT_EQ(Run(call + "))"), inRange ? c.kind : "none") << c.function << " with " << count;
        }
    }
    // The every-player functions and the removal answer no notification
    // here (no players; removal has no result).
    EXPECT_EQ(Run("return Kind(game.NotifyOnMessageReceivedAllPlayers('KilledMessage', M))"), "none");
    EXPECT_EQ(Run("return Kind(game.NotifyOnTriggerEnteredAllPlayers('T', M))"), "none");
    EXPECT_EQ(Run("return Kind(game.RemoveNotification(game.NotifyOnTimer(1, M), M))"), "none");
}

// A missing required entity, a mission argument that is no mission, an
// unknown camera path or a cutscene that is no object: no value, nothing
// made.
TEST_F(MissionNotifications, MissingArgumentsCreateNothing) {
    Make("Thing", "A");
    const uint32_t before = mission->ActiveNotificationCount();
    for (const char* call : {"game.NotifyOnKilled('Nobody', M)", "game.NotifyOnKilled('A', {})",
                             "game.NotifyOnKilled('A', {__cpp_ref = rtti.GetEntityNamed('A')})",
                             "game.NotifyOnEntityHurtByEntity('A', 'Nobody', M)",
                             "game.NotifyOnButtonInput(1, M, 12)", "game.NotifyOnTimer(1, 'M')",
                             "game.TaskNotifyOnCameraPathDone('Paths/None', M, 'A')",
                             "game.NotifyOnCutsceneDone('Intro', 'x', M)", "game.NotifyOnWaveComplete(1, nil)"})
        EXPECT_EQ(Run(std::string("return Kind(") + call + ")"), "none") << call;
    EXPECT_EQ(mission->ActiveNotificationCount(), before);
}

TEST_F(MissionNotifications, AFailedAllocationAnswersNil) {
    static const SystemHeap refusing{&RefuseNotificationBlocks, &ReleaseNotificationBlocks};
    const uint32_t before = mission->ActiveNotificationCount();
    const int top = lua_gettop(L);
    lua_getglobal(L, "game");
    lua_getfield(L, -1, "NotifyOnTimer");
    lua_pushnumber(L, 1);
    lua_getglobal(L, "M");
    // Only the call itself runs without memory.
    const SystemHeap* previous = Memory::SetSystemHeap(&refusing);
    const int status = lua_pcall(L, 2, LUA_MULTRET, 0);
    Memory::SetSystemHeap(previous);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(lua_gettop(L), top + 2);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, top);
    EXPECT_EQ(mission->ActiveNotificationCount(), before);
}

// One notification per live player, the second returned; none without.
TEST_F(MissionNotifications, EveryPlayerFunctionsMakeOnePerPlayer) {
    Entity* first = Make("Mech", "P0");
    Entity* second = Make("Mech", "P1");
    rules->AddPlayers({first, nullptr, second});
    MakeTrigger("T")->Enter(*second);
    EXPECT_EQ(Run("return Kind(game.NotifyOnTriggerEnteredAllPlayers('T', M))"), "TriggerNotification");
    EXPECT_EQ(Calls(), "TriggerNotification OnTriggerEntered T P1");
    EXPECT_EQ(Run("last = game.NotifyOnMessageReceivedAllPlayers('KilledMessage', M) return Kind(last)"),
              "OnMessageReceivedNotification");
    SendMessage(new KilledMessage, first);
    SendMessage(new KilledMessage, second);
    EXPECT_EQ(Calls(), "OnMessageReceivedNotification OnMessageReceived KilledMessage  P0 KilledMessage|"
                       "OnMessageReceivedNotification OnMessageReceived KilledMessage  P1 KilledMessage");
}

// Only a live notification of that mission is retired: a stale value (the
// notification deleted), a forged one and another mission's do nothing.
TEST_F(MissionNotifications, RemovalTakesOnlyThisMissionsLiveNotifications) {
    Script("Other", kNotificationMission);
    ASSERT_NE(mission->StartSubMission(Name::Intern("Other"), 0, ""), nullptr);
    Tick();
    Run("O = game.GetMission('Other') mine = Note('mine', game.NotifyOnTimer(1, M)) "
        "theirs = Note('theirs', game.NotifyOnTimer(1, O)) stale = game.NotifyOnTimer(1, M) "
        "game.RemoveNotification(stale, M)");
    Tick();  // deletes the removed one
    Mission* other = mission->FindChild(Name::Intern("Other"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(Run("game.RemoveNotification(stale, M) game.RemoveNotification(theirs, M) "
                  "game.RemoveNotification(rtti.GetNumberAsEnum(12345), M) game.RemoveNotification(M, M) "
                  "game.RemoveNotification(rtti.GetEntityNamed('T'), M)"),
              "");
    EXPECT_EQ(mission->ActiveNotificationCount(), 1u);
    EXPECT_EQ(other->ActiveNotificationCount(), 1u);
    Run("game.RemoveNotification(theirs, O) game.RemoveNotification(mine, M)");
    EXPECT_EQ(mission->ActiveNotificationCount(), 0u);
    EXPECT_EQ(other->ActiveNotificationCount(), 0u);
}

}  // namespace
}  // namespace Yx::test
