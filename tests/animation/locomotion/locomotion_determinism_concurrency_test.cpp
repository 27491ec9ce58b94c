// Twenty characters walk, strafe, turn, stop, idle and fall under recorded
// throttles; runs with and without workers, and with cameras that differ,
// must give the same trace, transforms and effects.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "animation/locomotion/locomotion_fixture.h"
#include "core/math_util.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {
namespace {

// An FNV-1a hash of the bytes folded in.
struct Fnv {
    // Each byte is mixed into the running hash, so the result depends on the order of the calls as
    // well as on the bytes. Lengths are not mixed in: two calls with adjoining halves give the
    // same hash as one call with the whole.
    void Fold(const void* bytes, size_t length) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        for (size_t i = 0; i < length; ++i)
            hash = (hash ^ p[i]) * 1099511628211ull;
    }
    uint64_t hash = 14695981039346656037ull;
};

// Folds everything written to the sync trace while it lives.
class HashingSink : public SyncTraceSink, public Fnv {
public:
    // Swaps itself in and keeps the sink it replaced, which the destructor puts back, so sinks
    // must go in the reverse order of their making.
    HashingSink() : m_previous(SetSyncTraceSink(this)) {}
    ~HashingSink() override { SetSyncTraceSink(m_previous); }
    // An entity's creation line names its handle, whose generation counts
    // the worlds this process made before: only its name is folded.
    void Append(const char* text, uint32_t length) override {
        const std::string_view line(text, length);
        constexpr std::string_view kCreate = "Entity::Create ";
        // The search starts after the 15 characters of the prefix, so it finds the space that ends
        // the name: "Entity::Create Walker3 ..." folds its first 22 bytes. A creation line with
        // nothing after the name gives npos and is folded whole, as is every other line.
        const size_t end = line.starts_with(kCreate) ? line.find(' ', kCreate.size()) : line.size();
        Fold(text, end == std::string_view::npos ? line.size() : end);
        ++lines;
    }
    uint64_t lines = 0;

private:
    SyncTraceSink* m_previous;
};

struct Camera {
    float size;
    bool visible;
};
// The camera probe set in Run captures nothing, so it reads its answer from this static.
Camera& CameraInUse() {
    static Camera camera{-1.0f, false};
    return camera;
}

using C = CoLocomotionCharacter;

class LocomotionDeterminismConcurrencyTest : public test::LocomotionFixture {
protected:
    static constexpr int kCharacters = 20;
    // Six phases of 200 ticks, so each character goes through every phase of Drive for its full
    // length.
    static constexpr int kTicks = 1200;

    struct Result {
        uint64_t trace;  // the sync trace
        uint64_t state;  // transforms and effects
        uint64_t lines;
        size_t effects;
    };

    // Plays the whole scenario in a new world and returns its hashes. What one run could leave to
    // the next is reset here: the world, the look slots and the camera.
    Result Run(int workers, const Camera& camera) {
        SimWorld::SetWorkerCount(workers);
        MakeWorld(WORLD_Game);
        // The slots of an earlier run belong to characters that are already destroyed.
        for (int32_t& slot : m_slots)
            slot = -1;
        CameraInUse() = camera;
        FillSeams([](LocomotionSeams& seams) {
            seams.probeCameras = [](const EntityWorld&, const Box3&, float& size, bool& visible) {
                size = CameraInUse().size;
                visible = CameraInUse().visible;
            };
        });
        test::EffectLog effects;
        // Made after the world and before the characters, so the trace holds their creation but
        // not that of the world.
        HashingSink sink;
        Fnv state;
        std::vector<test::BodyDouble*> bodies;
        std::vector<C*> characters;
        for (int i = 0; i < kCharacters; ++i) {
            auto* body = new test::BodyDouble;
            // A grid five wide with 3 units between neighbours: character 7 stands at x 6, z 3.
            body->SetAbsPosition(vec3(float(i % 5) * 3.0f, 0.0f, float(i / 5) * 3.0f));
            // SlotOf reads the number back from behind the six letters of the prefix, so the two
            // must change together.
            const std::string name = "Walker" + std::to_string(i);
            C* c = Spawn<C>(name.c_str(), new C, body, [&](C& w) {
                w.coreStances.groundStance = ground;
                w.coreStances.fallingStance = falling;
                w.legIKs = legs;
                w.disableFootIK = false;
                w.alignToGround = true;
                w.eyeBlinkJoints.PushBack(Name::Intern("Head"));
                w.eyeBlinkAnim = blink;
                w.headJoint = Name::Intern("Head");
                w.minInitialIdleTime = 1.0f;
                w.minTimeBetweenIdles = 1.0f;
                // Half plant their feet by the pose alone (no ground to probe).
                w.footIKFootStepsOnly = i % 2 == 1;
                w.footstepEffects = table;
            });
            bodies.push_back(body);
            characters.push_back(c);
        }
        for (int tick = 0; tick < kTicks; ++tick) {
            // All characters get their input before the world steps, so none is driven halfway
            // through a tick.
            for (int i = 0; i < kCharacters; ++i)
                Drive(*characters[size_t(i)], *bodies[size_t(i)], tick, i);
            Step();
            for (test::BodyDouble* body : bodies) {
                const Transform& t = body->GetAbsTransform();
                // The raw bytes of the floats are folded, so the runs must agree to the last bit,
                // with no tolerance. Counting floats keeps any padding of the types out of the
                // hash.
                state.Fold(&t.position, sizeof(float) * 3);
                state.Fold(&t.rotation, sizeof(float) * 4);
            }
        }
        for (const auto& e : effects.created) {
            state.Fold(&e.position, sizeof(float) * 3);
            state.Fold(&e.kinds, sizeof(e.kinds));
        }
        // Taken before the entities are destroyed, so nothing that teardown writes to the trace is
        // counted.
        const Result result{sink.hash, state.hash, sink.lines, effects.created.size()};
        domain.DestroyEntities();
        world->ProcessDestroyList();
        return result;
    }

    // The recorded inputs: walk, strafe facing a direction, turn in place,
    // stand and idle, fall and land, walk backward facing a point.
    void Drive(C& c, test::BodyDouble& body, int tick, int i) {
        // The offset of 17 ticks per character spreads them over different phases: at tick 160
        // character 3 is at 160 + 51 = 211, phase 1, while character 0 is still in phase 0.
        // Characters that reach 1200 wrap round to phase 0.
        const int phase = (tick + 17 * i) % kTicks / 200;
        // A ramp from 0 to 0.975 that restarts every 40 ticks; at 0 it also brings the throttle of
        // phase 2 to a halt.
        const float lean = float((tick + i) % 40) / 40.0f;
        vec3 throttle;
        switch (phase) {
            case 0:
                throttle = vec3(0.2f * lean, 0.0f, 1.0f);
                break;
            case 1:
                Face(c, CoLocomotion::kFacing_Direction, vec3(0.0f, 0.0f, 1.0f));
                throttle = vec3(0.7f, 0.0f, 0.7f);
                break;
            case 2:
                Face(c, CoLocomotion::kFacing_Direction, vec3(-0.8f, 0.0f, -0.6f));
                throttle = vec3(-0.8f, 0.0f, -0.6f) * lean;
                break;
            case 3:
                // Ends the request held since phases 1 and 2. The throttle stays zero here, so the
                // character can stop and idle.
                c.ReleaseLookRequest(m_slots[size_t(i)]);
                break;
            case 4:
                // The state changes only on the tick that enters the phase and again 60 ticks
                // later, leaving 140 ticks to land and stand. Character 0 falls at tick 800 and
                // lands at 860.
                if ((tick + 17 * i) % 200 == 0)
                    body.SwitchToState(CoPhysicsCharacter::kPhysFalling);
                if ((tick + 17 * i) % 200 == 60)
                    body.SwitchToState(CoPhysicsCharacter::kPhysOnGround);
                break;
            default:
                Face(c, CoLocomotion::kFacing_Point, vec3(0.0f, 0.0f, 100.0f));
                throttle = vec3(0.0f, 0.0f, -0.8f);
                break;
        }
        c.SetThrottle(throttle);
        // The test supplies the velocity itself, in step with the throttle: full forward throttle
        // gives a speed of about 3.
        body.velocity = throttle * 3.0f;
        body.SetSupportState(CoPhysicsCharacter::kSupported);
        // A slope of about 20 degrees along z, which gives alignToGround something to align to.
        body.SetSupportNormal(vec3(0.0f, 0.94f, 0.34f));
    }
    void Face(C& c, int32_t mode, const vec3& vector) {
        // The slot is kept between ticks, so repeated calls in a phase go on with the same
        // request.
        int32_t& slot = m_slots[SlotOf(c)];
        c.SetLookAtPosition(slot, vector, CoLocomotion::kKind_Body, 5, mode == CoLocomotion::kFacing_Direction);
    }
    // "Walker12" gives 12. A name without a number at that place would make stoi throw.
    size_t SlotOf(const C& c) const {
        const std::string name = c.GetEntity()->CStr();
        return size_t(std::stoi(name.substr(6)));
    }

    void SetUp() override {
        LocomotionFixture::SetUp();
        legs.Resize(2);
        legs[0].hipJoint = Name::Intern("Hips");
        legs[0].kneeJoint = Name::Intern("LeftLeg");
        legs[0].ankleJoint = Name::Intern("LeftHand");
        // Both legs share the hip and knee joints; only the ankle differs.
        legs[1] = legs[0];
        legs[1].ankleJoint = Name::Intern("RightHand");
        const RsRef<AnimResource> breathe = Clip(2.0f);
        const RsRef<AnimResource> idle = Clip(1.0f, 0.0f, 0.0f, true);
        const RsRef<AnimResource> turn = Clip(1.0f, 0.0f, 3.1415927f);
        blink = Clip(0.2f);
        Rs_Descriptor& type = EffectTable::StaticRsDescriptor();
        auto* dust = static_cast<EffectTable*>(type.manager->CreateObject(type));
        dust->materialMap[2].SetName("Effects/Dust");
        table = RsRef<EffectTable>(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, dust))));
        table.AddRef();
        ground = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            // The body's forward speed of about 3 lies between these two clips, at 1.5 and 4.0.
            s.forwardAnims.PushBack(Clip(1.0f, 1.5f, 0.0f, false, true));
            s.forwardAnims.PushBack(Clip(0.8f, 4.0f, 0.0f, false, true));
            s.backwardAnims.PushBack(Clip(1.0f, 1.2f, 0.0f, false, true));
            s.strafeLeftAnims.PushBack(Clip(1.0f, 1.4f, 0.0f, false, true));
            s.strafeRightAnims.PushBack(Clip(1.0f, 1.4f, 0.0f, false, true));
            s.turnLeftAnims.PushBack(turn);
            s.turnRightAnims.PushBack(turn);
            s.stopAnims.PushBack(Stance::StopAnim(0.0f, Clip(0.5f)));
            s.stopAnims.PushBack(Stance::StopAnim(0.5f, Clip(0.5f)));
            s.idleAnims.PushBack(Stance::IdleAnim(0.5f, idle, true));
            s.idleAnims.PushBack(Stance::IdleAnim(0.4f, Clip(1.5f), false));
        });
        falling = AddStance([&](Stance& s) {
            s.breatheAnim = breathe;
            s.landAnim = Clip(0.5f);
        });
    }

    Array<LegSetup> legs;
    RsRef<AnimResource> blink;
    RsRef<EffectTable> table;
    RsRef<Stance> ground, falling;

private:
    int32_t m_slots[kCharacters] = {};
};

// The second run changes only the cameras, the third both the cameras and the workers, so a
// mismatch in the third alone does not by itself point to the workers.
TEST_F(LocomotionDeterminismConcurrencyTest, RunsAgreeWithAndWithoutWorkersWhateverTheCameras) {
    const Result first = Run(0, Camera{-1.0f, false});
    const Result cameras = Run(0, Camera{0.9f, true});
    const Result workers = Run(2, Camera{0.15f, false});
    // Runs that traced nothing or made no effects would agree too, so the baseline must have some
    // of both.
    EXPECT_GT(first.lines, 0u);
    EXPECT_GT(first.effects, 0u);  // footsteps of the characters that plant by pose
    for (const Result* other : {&cameras, &workers}) {
        EXPECT_EQ(first.trace, other->trace);
        EXPECT_EQ(first.state, other->state);
        // The counts help to read a hash mismatch: equal counts mean that the content or the order
        // differs, not the amount.
        EXPECT_EQ(first.lines, other->lines);
        EXPECT_EQ(first.effects, other->effects);
    }
}

}  // namespace
}  // namespace Yx
