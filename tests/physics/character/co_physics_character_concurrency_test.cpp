// The character pass on workers: 60 characters (walkers, hoverers and a
// descender) on a hilly heightfield give, bit for bit, the same states,
// positions and trace lines on two workers as on one.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <string>

#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_type.h"
#include "physics/character/character_scene.h"

namespace Yx::test {
namespace {

// Gathers the pass's trace text in memory so that two runs can be compared as one string; each
// append uses the length it is given, not a terminator.
class CharacterConcurrencyTrace final : public SyncTraceSink {
public:
    void Append(const char* text, uint32_t length) override { lines.append(text, length); }
    std::string lines;
};

class CoPhysicsCharacterConcurrencyTest : public CharacterScene {
protected:
    std::string Run(int workers, int ticks) {
        // The fixture's own set-up has already run when a test body calls this, so each run first
        // drops that world and builds a new one. The last world is left for the fixture's
        // tear-down.
        TearDown();
        SetUp();
        AddHeightfield(true);
        for (int i = 0; i < 12; ++i)
            AddBox(vec3(0.5f, 1.0f, 0.5f), vec3(float(i % 4) * 6.0f - 9.0f, 1.0f, float(i / 4) * 6.0f - 6.0f));
        // The index fixes each character's mix: 0 descends, 1, 4, 7 and so on hover from height
        // 18, and the rest start at height 1. The tick step cycles through 1, 2 and 3, so
        // neighbours differ in it.
        for (int i = 0; i < 60; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "C%03d", i);
            const vec3 at(float(i % 20) * 1.5f - 15.0f, i % 3 == 1 ? 18.0f : 1.0f, float(i / 20) * 2.0f - 10.0f);
            const char* state = i == 0      ? "CoPhysicsCharacter::PhysDescending"
                                : i % 3 == 1 ? "CoPhysicsCharacter::PhysHovering"
                                            : "";
            CoPhysicsCharacter* c = AddCharacter(name, at, [&](CoPhysicsCharacter& r) {
                r.initialState = Name::Intern(state);
                r.tickStep = 1 + uint32_t(i % 3);
                r.pushStrength = float(i % 2);
                r.SetTeammateCollisionDisabled(i % 4 == 0);
            });
            c->SetVelocity(vec3(float(i % 7) - 3.0f, 0.0f, float(i % 5) - 2.0f));
        }
        CharacterConcurrencyTrace trace;
        // The sink is a local, so the previous one must be put back before this method returns.
        SyncTraceSink* previous = SetSyncTraceSink(&trace);
        Ticks(ticks, workers);
        SetSyncTraceSink(previous);
        std::string out = trace.lines;
        for (CoPhysicsCharacter* c : characters) {
            const vec3 p = c->GetAbsPosition();
            const vec3 v = c->GetPhysicsVelocity();
            char line[200];
            // Floats are printed as their raw bits, 1.0 as 3F800000, because decimal rounding
            // could hide a difference in the last bit.
            std::snprintf(line, sizeof line, "%s %08X %08X %08X %08X %08X %08X %d\n",
                          c->GetCurrentState()->GetType().CStr(), std::bit_cast<uint32_t>(p.x),
                          std::bit_cast<uint32_t>(p.y), std::bit_cast<uint32_t>(p.z), std::bit_cast<uint32_t>(v.x),
                          std::bit_cast<uint32_t>(v.y), std::bit_cast<uint32_t>(v.z), c->GetSupportState());
            out += line;
        }
        return out;
    }
};

TEST_F(CoPhysicsCharacterConcurrencyTest, TwoWorkersMatchOneBitForBit) {
    // The second run, in the same process, also shows that nothing of the
    // first carries over.
    const std::string one = Run(1, 200);
    const std::string two = Run(2, 200);
    // Sixty state lines of at least 57 characters give 3420, so this fails if the characters are
    // missing and two empty results would match.
    EXPECT_GT(one.size(), 3000u);
    EXPECT_TRUE(one == two) << "two workers differ from one";
}

}  // namespace
}  // namespace Yx::test
