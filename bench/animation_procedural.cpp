// The procedural nodes' evaluations per skeleton, beside the pose update
// they follow: one look-at turning a head, and a two-legged foot IK with its
// ground probes (against a flat analytic ground, so the cost is the node's,
// not a physics world's). The ratios to the pose update show what a
// procedural layer adds to a skeleton's evaluation.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/blend_node_foot_ik.h"
#include "animation/blend_node_look_at.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/euler.h"
#include "physics/world/closest_hit_ray_query.h"

namespace Yx {
namespace {

JointTransform Joint(const vec3& translation) {
    JointTransform t;
    t.translation = vec4(translation, 0.0f);
    return t;
}

// A 32-joint body: a spine of 4 with a head, two 3-joint legs, and arms and
// fingers as filler.
void BuildBody(Rig& rig) {
    rig.AddJoint(Name::Intern("Root"), -1, Joint(vec3()));
    rig.AddJoint(Name::Intern("Spine"), 0, Joint(vec3(0.0f, 1.0f, 0.0f)));
    rig.AddJoint(Name::Intern("Head"), 1, Joint(vec3(0.0f, 0.6f, 0.0f)));
    for (const char* side : {"L", "R"}) {
        const float x = side[0] == 'L' ? 0.2f : -0.2f;
        const int32_t hip =
            rig.AddJoint(Name::Intern((std::string("Hip") + side).c_str()), 0, Joint(vec3(x, 1.0f, 0.0f)));
        const int32_t knee =
            rig.AddJoint(Name::Intern((std::string("Knee") + side).c_str()), hip, Joint(vec3(0.0f, -0.5f, 0.05f)));
        rig.AddJoint(Name::Intern((std::string("Ankle") + side).c_str()), knee, Joint(vec3(0.0f, -0.5f, -0.05f)));
    }
    while (rig.JointCount() < 32)
        rig.AddJoint(Name::Intern(("Extra" + std::to_string(rig.JointCount())).c_str()), 1,
                     Joint(vec3(0.1f, 0.1f, 0.0f)));
}

class FlatGround : public ClosestHitRayQuery {
public:
    bool CastClosest(const ClosestHitRayInput& input, ClosestHitRayResult& result) const override {
        if (input.from.y < 0.0f || input.to.y > 0.0f)
            return false;
        result.fraction = input.from.y / (input.from.y - input.to.y);
        result.normal = vec4(0.0f, 1.0f, 0.0f, 0.0f);
        return true;
    }
    vec3 OriginOffset() const override { return vec3(); }
};

// One skeleton with one procedural node, evaluated as the stack does.
struct Body {
    Rig rig;
    FlatGround ground;
    Skeleton* skeleton;
    BlendNode_Procedural* node = nullptr;
    std::vector<float> claimed = std::vector<float>(256, 0.0f);
    std::vector<float> available = std::vector<float>(256, 1.0f);
    Body() {
        BuildBody(rig);
        skeleton = new Skeleton(&rig);
        skeleton->SetRayQuery(&ground);
    }
    ~Body() {
        if (node != nullptr) {
            node->Unbind();
            delete node;
        }
        delete skeleton;
    }
    void Evaluate(int step) {
        // The clip layers' part, reduced to a new root height.
        skeleton->GetPose().SetLocalTransform(Joint(vec3(0.0f, 0.01f * float(step % 5), 0.0f)), 0);
        skeleton->BeginEvaluation();
        if (node != nullptr) {
            node->Update(1.0f, 1.0f / 30.0f);
            std::fill(claimed.begin(), claimed.end(), 0.0f);
            if (node->ClaimJointWeights(claimed.data(), 1.0f, 32, available.data()))
                node->ApplyToPose(claimed.data());
        }
        skeleton->GetPose().UpdateModelTransforms();
    }
};

void BM_PoseOnly(benchmark::State& state) {
    Body body;
    int step = 0;
    for (auto _ : state)
        body.Evaluate(step++);
}
BENCHMARK(BM_PoseOnly);

void BM_LookAt(benchmark::State& state) {
    Body body;
    auto* lookAt = new BlendNode_LookAt(Name::Intern("Head"), vec3(0.0f, 0.0f, 1.0f), vec3(0.0f, 1.0f, 0.0f));
    lookAt->SetFadeAndTurnSpeed(0.3f, 1.0f);
    body.node = lookAt;
    lookAt->SetPriority(kAP_HeadLook);
    lookAt->Bind(body.skeleton);
    int step = 0;
    for (auto _ : state) {
        lookAt->target = Euler::ToDirection(Euler(0.0f, float(step % 60) - 30.0f, 0.0f));
        body.Evaluate(step++);
    }
}
BENCHMARK(BM_LookAt);

void BM_FootIK(benchmark::State& state) {
    Body body;
    Array<LegSetup> legs;
    for (const char* side : {"L", "R"}) {
        LegSetup leg;
        leg.hipJoint = Name::Intern((std::string("Hip") + side).c_str());
        leg.kneeJoint = Name::Intern((std::string("Knee") + side).c_str());
        leg.ankleJoint = Name::Intern((std::string("Ankle") + side).c_str());
        leg.kneeMinCosAngle = 0.999f;
        leg.kneeMaxCosAngle = -0.9f;
        leg.footPlantedScale = 0.1f;
        leg.footRaisedScale = 0.5f;
        leg.maxExtensionScale = 1.0f;
        leg.kneeFwd = true;
        legs.PushBack(leg);
    }
    auto* footIK = new BlendNode_FootIK(legs, true);
    body.node = footIK;
    footIK->SetPriority(kAP_FootIK);
    footIK->Bind(body.skeleton);
    int step = 0;
    for (auto _ : state)
        body.Evaluate(step++);
}
BENCHMARK(BM_FootIK);

}  // namespace
}  // namespace Yx
