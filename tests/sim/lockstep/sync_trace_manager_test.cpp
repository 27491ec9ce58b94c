/*
 * Checks the text that SyncTraceManager records, from the spelling of a single value up to a
 * complete dump. Text arrives by direct calls, through the WriteSyncTrace functions or from engine
 * code through the installed trace hooks, and lands in the current tick's block or, for AddLine,
 * in a separate ring of lines. Both rings overwrite their oldest entry once full. InstallHooks
 * sets global pointers, so the tests that call it also call Disable before their manager goes
 * away. TracedMachine supplies the entity, state machine and action whose life produces the hook
 * lines.
 */
#include "sim/lockstep/sync_trace_manager.h"

#include <gtest/gtest.h>

#include <string>

#include "core/hash.h"
#include "core/matrix44.h"
#include "core/stream.h"
#include "object/entity/action.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_define.h"
#include "support/heap_requests.h"

namespace Yx {

// Has no behaviour of its own; its type name is what the expected lines print after the entity's
// name.
class TraceCo : public Component {
    YX_RTTI_DECLARE(TraceCo)
};
class TraceSt : public State {
    YX_RTTI_DECLARE(TraceSt)
};
YX_RTTI_DEFINE(TraceCo, Component)
YX_RTTI_DEFINE(TraceSt, State)

namespace {

// The count is passed along because the writer's bytes need not end in a zero.
std::string Text(const ArrayWriter& writer) {
    return std::string(reinterpret_cast<const char*>(writer.Bytes().Data()), writer.Bytes().Count());
}

std::string Line(const char* text) { return std::string(text) + "\n"; }

TEST(SyncTraceManager, BlockRingAndDump) {
    SyncTraceManager manager;
    manager.SetRequestedBlocks(SyncTraceManager::kTracedBlocks);
    manager.Reserve();
    manager.InstallHooks();
    for (uint32_t tick = 0; tick < 40; ++tick) {
        manager.BeginTick(tick);
        // The index moves on before the tick is written, so tick 0 goes to block 1, tick 31 to
        // block 0, and tick 39 to block 40 % 32 = 8.
        EXPECT_EQ(manager.CurrentBlockIndex(), int32_t((tick + 1) % 32));
        const std::string line = "tick " + std::to_string(tick) + "\n";
        manager.Append(line.c_str(), uint32_t(line.size()));
    }
    // A line added this way stays out of the tick's block: the hash below covers only the eight
    // characters of "tick 39\n", and the dump prints "outside" in a section of its own.
    manager.AddLine(String("outside\n"));
    EXPECT_EQ(manager.HashCurrentBlock(7), HashStringN("tick 39\n", 8, 7));

    ArrayWriter out;
    manager.Dump(out, false);
    std::string expected =
        Line("localBuffer=1 1") + Line("-[start]-----------------------------------------------------------------") +
        Line("outside") + Line("-[end]-----------------------------------------------------------------") +
        Line("NB=32") +
        Line(
            "*[start][compressed:false]*********************************************************"
            "************");
    // Ticks 32 to 39 overwrote ticks 0 to 7, so 8 to 39 remain. The dump numbers blocks from the
    // oldest, not by ring index: entry 0 is tick 8, which sits in block 9.
    for (uint32_t n = 0; n < 32; ++n)
        expected += "\n*[" + std::to_string(n) +
                    "]******************************************************************************\ntick " +
                    std::to_string(8 + n) + "\n";
    expected += "\n*[end]***************************************************************************\n";
    EXPECT_EQ(Text(out), expected);

    ArrayWriter again;
    // With nothing new since the last dump, an unforced one writes no bytes at all. The forced one
    // repeats the whole text, which shows that dumping does not empty the rings.
    manager.Dump(again, false);
    EXPECT_EQ(again.Bytes().Count(), 0u);
    manager.Dump(again, true);
    EXPECT_EQ(Text(again), expected);
    manager.Disable();
}

TEST(SyncTraceManager, LineRingOverwritesTheOldest) {
    SyncTraceManager manager;
    manager.Reserve();
    for (uint32_t i = 0; i <= SyncTraceManager::kLineRingSize; ++i)
        manager.AddLine(String::Format("%u\n", i));
    EXPECT_EQ(manager.LineCount(), SyncTraceManager::kLineRingSize);
    ArrayWriter out;
    manager.Dump(out, true);
    const std::string text = Text(out);
    EXPECT_EQ(text.rfind("localBuffer=8192 1\n", 0), 0u);
    EXPECT_NE(text.find("-----\n1\n2\n"), std::string::npos);
    EXPECT_NE(text.find("\n8192\n-[end]"), std::string::npos);
    // The newlines on both sides keep lines such as 10 or 200 from matching.
    EXPECT_EQ(text.find("\n0\n"), std::string::npos);
}

TEST(SyncTraceManager, ValueForms) {
    // Values are padded to eight upper-case hex digits and end in a space, which separates them
    // from whatever follows.
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {{0, "0x00000000 "}, {3735928559u, "0xDEADBEEF "}};
    for (const auto& c : cases) {
        String line;
        EXPECT_STREQ(SyncTraceManager::SyncTraceString::AppendHex(line, c.value).CStr(), c.text);
    }
    Matrix44 identity;
    String line;
    // Floats are written as their bit patterns, 1.0 being 0x3F800000, so two traces differ as soon
    // as one bit of a transform does.
    SyncTraceManager::AppendTransform(line, identity);
    EXPECT_STREQ(line.CStr(),
                 "{ 0x3F800000 0x00000000 0x00000000 0x00000000 }, { 0x00000000 0x3F800000 0x00000000 0x00000000 }, "
                 "{ 0x00000000 0x00000000 0x3F800000 0x00000000 }, { 0x00000000 0x00000000 0x00000000 0x3F800000 } ");
    String words;
    SyncTraceManager::AppendString(words, String("a"));
    // AppendString leaves a space after its text and AppendLast does not, hence "a b" without a
    // trailing one.
    SyncTraceManager::AppendLast(words, String("b"));
    EXPECT_STREQ(words.CStr(), "a b");
}

// A Game-world entity whose machine runs a sleeping action under its state.
struct TracedMachine {
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("TraceDomain")};
    // Handed to the entity in the constructor and not deleted here; it goes when the domain's
    // entities are destroyed.
    TraceCo* component = new TraceCo();
    StateMachine* machine = nullptr;

    TracedMachine() {
        Entity::Create(Name::Intern("Walker"), &world, &domain)->AddComponent(component);
        machine = &component->GetOrCreateStateMachine();
    }
    ~TracedMachine() {
        // Destroying the entities comes first, because the world's destroy list has to hold them
        // before it is processed.
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    void Run() {
        machine->SwitchTo(machine->AddState(TraceSt::StaticType()));
        // Ten seconds against one tick of a thirtieth leaves the action unfinished, so its end
        // line reads InProgress.
        machine->GetRootAction().AddChild(new SleepAction(10.0f));
        machine->Tick(1.0f / 30.0f);
    }
};

// The trace is always on: once the ring has gone round and the line buffers
// have grown, a tick of lines of every kind asks the heap for nothing.
TEST(SyncTraceManager, ATickAsksTheHeapForNothingOnceTheRingHasGoneRound) {
    SyncTraceManager manager;
    manager.SetRequestedBlocks(2);
    manager.Reserve();
    manager.InstallHooks();
    {
        TracedMachine traced;
        // Long enough that the line buffers must grow during the first two ticks; the string
        // itself is built before the counting starts.
        const std::string longName(300, 'n');
        const auto writeTick = [&](uint32_t tick) {
            manager.BeginTick(tick);
            WriteSyncTraceLine(&traced.world, "Label", "field", "other");
            WriteSyncTraceNameLine(&traced.world, "Named", longName.c_str(), "a b");
            const uint32_t values[] = {1, tick};
            manager.AppendValuesLine("Values", values, 2);
            GetTraceHooks()->think(*traced.component);
            GetTraceHooks()->stateSwitch(*traced.machine, nullptr, nullptr);
        };
        // Two ticks write each of the two blocks once, so ticks 2 and 3 reuse storage that has
        // already grown.
        writeTick(0);
        writeTick(1);
        size_t requests = 0;
        {
            test::HeapRequests heap;
            writeTick(2);
            writeTick(3);
            // Read before the checks below, whose own strings would be counted otherwise.
            requests = heap.Count();
        }
        EXPECT_EQ(requests, 0u);
        // Only tick 3 is left, as beginning a tick empties the block it reuses. The space inside
        // "a b" is written as \x20 so that it cannot pass for a separator, and null states appear
        // as <None>.
        EXPECT_EQ(std::string(manager.CurrentBlock().CStr()),
                  "Label field other \nNamed " + longName +
                      " a\\x20b \nValues 0x00000001 0x00000003 \n  OnThink \n"
                      "State Switch (from to) Walker TraceCo <None> <None> \n");
    }
    manager.Disable();
    // Later Game-world handles start from the first slot again.
    EntityHandleTable::ReleaseAll();
}

TEST(SyncTraceManager, HookLinesAndRootActionsSilent) {
    SyncTraceManager manager;
    manager.SetRequestedBlocks(2);
    manager.Reserve();
    manager.InstallHooks();
    manager.BeginTick(0);
    {
        // The creation line prints handle 0x00000000, so the first slot must be free; the test
        // above releases the handle table for that reason. The inner scope ends before the block
        // is read, so the destruction lines are in it.
        TracedMachine traced;
        traced.Run();
    }
    const std::string block = manager.CurrentBlock().CStr();
    // The state's tick is still open while its actions run, so they sit one
    // level deeper; the root action writes no begin, think or end lines.
    EXPECT_EQ(block,
              "Entity::Create Walker 0x00000000 \n"
              "State Switch (from to) Walker TraceCo <None> TraceSt \n"
              "Action Added SleepAction Walker->TraceCo[TraceSt<Action>]\n"
              "\tState Tick: TraceSt \n"
              "Action Activated Walker->TraceCo[TraceSt<Action->SleepAction>]\n"
              "\t\tAction Begin Tick SleepAction \n"
              "\t\tAction OnThink \n"
              "\t\tAction End Tick (return) InProgress \n"
              "Entity Destroyed Walker \n"
              "Action Deactivated Walker->TraceCo<Action->SleepAction>\n")
        << block;
    // The trailing space makes this match only a type named exactly Action, not SleepAction.
    EXPECT_EQ(block.find("Begin Tick Action "), std::string::npos);

    manager.Disable();
    EXPECT_EQ(GetSyncTraceSink(), nullptr);
    EXPECT_EQ(GetTraceHooks(), nullptr);
    EXPECT_EQ(manager.BlockCount(), 0u);
    // The same run again, now with no hooks: CurrentBlock can still be called with no blocks and
    // answers an empty string.
    TracedMachine untraced;
    untraced.Run();
    EXPECT_EQ(manager.CurrentBlock().Length(), 0u);
}

}  // namespace
}  // namespace Yx
