// The data-driven simulation component: set-up records (plain chains, hair
// and cloth strand sets) built into the chains of CoSimulation, optionally
// supplied by a shared SimulationData resource that can be switched at run
// time, and external pins of particles to joints of other entities.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/shapes.h"
#include "core/tuple.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"
#include "physics/simulation/co_simulation.h"
#include "resources/rs_ref.h"

namespace Yx {

class Entity;
class Skeleton;
class SimulationData;

// A particle of one chain pinned to a point in a joint's frame of another
// entity (or held where it is once that entity is gone).
struct ExternalSimConstraint {
    EntityRef entity;   // released (and -1) once the target is gone
    uint8_t joint = 0;  // a joint of the target's rig
    uint16_t chain = 0;  // chain index of the component
    vec3 offset;         // in the joint's frame
};

class CoCustomSimulation : public CoSimulation {
    YX_RTTI_DECLARE(CoCustomSimulation)
public:
    // Refusal bounds of untrusted set-up data.
    static constexpr uint32_t kMaxSetups = 64;
    static constexpr uint32_t kMaxSteps = 64;

    class Setup : public RTTIObject {
        YX_RTTI_DECLARE(Setup)
    public:
        using RestPos = Tuple<int32_t, float, vec3>;
        using Stick = Tuple<int32_t, int32_t, float, float>;
        using Fixed = Tuple<int32_t, vec3, float, Name>;
        using PlaneRecord = Tuple<int32_t, vec4, float>;
        using Distance = Tuple<int32_t, vec3, float, float>;
        using SphereRecord = Tuple<Sphere, Name>;
        using CapsuleRecord = Tuple<Capsule, Name>;
        // A plane collider's distance is its offset along the unit normal:
        // particles are kept where dot(normal, p) >= distance (+ margin, at
        // least 0), so a floor at height 2 is normal (0, 1, 0), distance 2.
        using PlaneColliderRecord = Tuple<Plane, Name>;

        static const AttributeList& GetAttributeList();
        Setup() = default;
        ~Setup() override = default;
        // A record of this one's class with every field copied.
        virtual Setup* Clone() const;

        Name baseJoint;
        uint32_t firstJoint = 0;
        uint32_t lastJoint = 0;
        bool usePrecisePose = false;
        bool poseRootJoint = false;
        bool groundCollision = false;
        float groundRadius = 0.0f;
        float localGravity = 0.0f;
        float worldspace = 0.0f;
        uint32_t minSteps = 0;
        float particleMass = 0.25f;
        float minLength = 0.5f;
        float tautConstraint = 0.0f;
        bool isLoop = false;
        bool scaleChainLengths = false;
        bool strandSet = false;
        float hairStraight = 1.0f;
        float hairStiff = 0.0f;
        float windSpeedMult = -1.0f;
        float hairPoseWeight = -1.0f;
        Name hairRoot;
        Array<Name> hairStrands;
        Array<Array<float>> hairRestConstraints;
        Array<Array<float>> hairPosedConstraints;
        bool cloth = false;
        float panelStiff = 0.0f;
        float particleRadius = 0.0f;
        float maxParticleSpeed = 0.0f;
        float damping = 0.0f;
        float motionFilter = 0.0f;
        vec3 rootDamping;
        vec3 rootRotationDamping;
        vec3 transDamping;
        vec3 rotationDamping;
        uint32_t steps = 0;
        Array<RestPos> restPosConstraints;
        Array<Stick> stickConstraints;
        Array<Fixed> fixedConstraints;
        Array<PlaneRecord> planeConstraints;
        Array<Distance> distanceConstraints;
        Array<uint32_t> worldConstraints;
        Array<SphereRecord> sphereColliders;
        Array<CapsuleRecord> capsuleColliders;
        Array<PlaneColliderRecord> planeColliders;
        Array<Name> ragdollExcluded;
        Array<Name> ragdollIncluded;

    protected:
        void CopyTo(Setup& copy) const;
    };

    class HairSetup : public Setup {
        YX_RTTI_DECLARE(HairSetup)
    public:
        static const AttributeList& GetAttributeList();
        HairSetup() { strandSet = true; }
        Setup* Clone() const override;
    };

    class ClothSetup : public Setup {
        YX_RTTI_DECLARE(ClothSetup)
    public:
        static const AttributeList& GetAttributeList();
        ClothSetup() {
            strandSet = true;
            cloth = true;
        }
        Setup* Clone() const override;
    };

    static const AttributeList& GetAttributeList();
    CoCustomSimulation();
    ~CoCustomSimulation() override;

    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    // A copy for skeleton's rig holding the set-ups whose first joints it
    // has; not added to any entity. Null skeleton: a copy without set-ups.
    virtual CoCustomSimulation* CloneForRig(Skeleton* skeleton) const;
    // Gives gib a copy for its skeleton when the copy simulates anything.
    virtual bool CopyForGib(Entity& gib);

    // Asks for a switch to data in the next tick (only while data is in
    // force and the new reference resolves).
    void SetSimulationData(const RsRef<SimulationData>& data);
    // The going back of a stance: a valid pending reference becomes the
    // base data (a null base drops a switch not yet made).
    void ResetPendingToBase();
    // The data switch of Tick: when the pending data is valid and differs
    // from the data in force, rebuilds from it carrying the particles over
    // by joint (an unresolved pending reference is dropped).
    void ApplyPendingData();
    void ApplySimulationData(const SimulationData& data);
    void BuildFromSetups();

    // Appends a pin of chain's first world anchor to offset in joint's frame
    // of target; nothing for a null target, a chain outside, a chain without
    // world anchors, a target without skeleton or a joint its rig lacks.
    void AddExternalConstraint(uint32_t chain, Entity* target, const Name& joint, const vec3& offset);
    void ApplyExternalConstraints();

    // Adds the set-up's record lists to chain (in their fixed order),
    // refusing records that name no particle of the chain with one log
    // line per set-up.
    void AddSetupRecords(const Setup& setup, uint32_t chain, const char* source);

    const RsRef<SimulationData>& GetSimulationData() const { return m_data; }
    const RsRef<SimulationData>& GetPendingData() const { return m_pending; }
    const RsRef<SimulationData>& GetBaseData() const { return m_base; }
    void SetDataReference(const RsRef<SimulationData>& data) { m_data = data; }
    Array<Setup*>& Setups() { return m_setups; }
    const Array<Setup*>& Setups() const { return m_setups; }
    const Array<Name>& RagdollExcluded() const { return m_ragdollExcluded; }
    bool RagdollCollision() const { return m_ragdollCollision; }
    void SetRagdollCollision(bool value) { m_ragdollCollision = value; }
    const Array<ExternalSimConstraint>& ExternalConstraints() const { return m_external; }
    uint8_t RagdollCollisionByte() const { return ragdollCollision; }

private:
    class BadRecords;

    void DeleteSetups();
    // The rig of the root skeleton, or null.
    const Rig* BuildRig() const;
    // What log lines name: the data's file, else the entity.
    const char* SourceName() const;
    void BuildSetup(const Setup& setup, uint32_t index, const Rig& rig, const Array<uint8_t>& excluded);
    void BuildStrandRecords(const Setup& setup, Chain& chain, BadRecords& bad);
    void AddRecords(const Setup& setup, Chain& chain, BadRecords& bad);

    bool m_ragdollCollision = false;
    Array<Setup*> m_setups;
    Array<Name> m_ragdollExcluded;
    RsRef<SimulationData> m_data;
    RsRef<SimulationData> m_pending;
    RsRef<SimulationData> m_base;
    Array<ExternalSimConstraint> m_external;
    // The data reference whose lock this component holds (none: null).
    RsRef<SimulationData> m_locked;
};

}  // namespace Yx
