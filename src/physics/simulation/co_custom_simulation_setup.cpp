// The set-up records of the data-driven simulation and their attributes.
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/simulation/co_custom_simulation.h"

namespace Yx {

// Registers the set-up records with the reflection system and binds attribute names to their
// fields, so that data can fill a record by name. Hair and cloth build on the base record: their
// lists name it as their base class, and the strand fields common to both go through one shared
// helper. Clone makes a new record of the object's own class and fills it through CopyTo, which
// carries the values over but leaves the new record's strandSet and cloth flags alone.
YX_RTTI_DEFINE(CoCustomSimulation::Setup, RTTIObject)
YX_RTTI_DEFINE(CoCustomSimulation::HairSetup, CoCustomSimulation::Setup)
YX_RTTI_DEFINE(CoCustomSimulation::ClothSetup, CoCustomSimulation::Setup)

namespace {

using SimSetup = CoCustomSimulation::Setup;

// The strand-set attributes that hair and cloth both declare, named by
// their class ("HairRoot" / "ClothRoot" and so on).
template <class C>
void DeclareStrandAttributes(AttributeDeclarer<C>& d, const char* root, const char* strands) {
    // C must have fields of these names, its own or inherited, or the instantiation does not
    // compile.
    d.Member("HairStraight", &C::hairStraight).SetDefault(Any::MakeFloat(1.0f));
    d.Member("HairStiff", &C::hairStiff);
    d.Member("WindSpeedMult", &C::windSpeedMult).SetDefault(Any::MakeFloat(-1.0f));
    // Just the attribute's name varies here: "HairRoot" and "ClothRoot" both land in hairRoot, so
    // code that handles cloth has to read the hair-named fields.
    d.Member(root, &C::hairRoot);
    d.Member(strands, &C::hairStrands);
}

}  // namespace

const AttributeList& CoCustomSimulation::Setup::GetAttributeList() {
    static AttributeListHolder holder;
    // The holder is a function-local static and so outlives the call that returns the reference.
    // The template arguments repeat the class and base given to YX_RTTI_DEFINE above; change them
    // together.
    return holder.Get<SimSetup, RTTIObject>([](AttributeDeclarer<SimSetup>& d) {
        using S = SimSetup;
        d.Member("BaseJoint", &S::baseJoint);
        d.Member("FirstJoint", &S::firstJoint);
        d.Member("LastJoint", &S::lastJoint);
        d.Member("UsePrecisePose", &S::usePrecisePose);
        d.Member("PoseRootJoint", &S::poseRootJoint);
        d.Member("GroundCollision", &S::groundCollision);
        d.Member("GroundRadius", &S::groundRadius);
        d.Member("LocalGravity", &S::localGravity);
        d.Member("Worldspace", &S::worldspace);
        d.Member("MinSteps", &S::minSteps);
        // A default is declared here just for the attributes that call SetDefault, 0.25 for this
        // one.
        d.Member("ParticleMass", &S::particleMass).SetDefault(Any::MakeFloat(0.25f));
        d.Member("MinLength", &S::minLength).SetDefault(Any::MakeFloat(0.5f));
        d.Member("TautConstraint", &S::tautConstraint);
        d.Member("IsLoop", &S::isLoop);
        d.Member("ParticleRadius", &S::particleRadius);
        d.Member("MaxParticleSpeed", &S::maxParticleSpeed);
        d.Member("Damping", &S::damping);
        d.Member("MotionFilter", &S::motionFilter);
        d.Member("RootDamping", &S::rootDamping);
        d.Member("RootRotationDamping", &S::rootRotationDamping);
        d.Member("TransDamping", &S::transDamping);
        d.Member("RotationDamping", &S::rotationDamping);
        d.Member("Steps", &S::steps);
        d.Member("RestPosConstraints", &S::restPosConstraints);
        d.Member("StickConstraints", &S::stickConstraints);
        d.Member("FixedConstraints", &S::fixedConstraints);
        d.Member("PlaneConstraints", &S::planeConstraints);
        d.Member("DistanceConstraints", &S::distanceConstraints);
        d.Member("WorldConstraints", &S::worldConstraints);
        d.Member("SphereColliders", &S::sphereColliders);
        d.Member("CapsuleColliders", &S::capsuleColliders);
        d.Member("PlaneColliders", &S::planeColliders);
        d.Member("RagdollExcluded", &S::ragdollExcluded);
        d.Member("RagdollIncluded", &S::ragdollIncluded);
    });
}

const AttributeList& CoCustomSimulation::HairSetup::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<HairSetup, SimSetup>([](AttributeDeclarer<HairSetup>& d) {
        d.Member("ScaleChainLengths", &HairSetup::scaleChainLengths);
        DeclareStrandAttributes(d, "HairRoot", "HairStrands");
        d.Member("HairPoseWeight", &HairSetup::hairPoseWeight).SetDefault(Any::MakeFloat(-1.0f));
        d.Member("HairRestConstraints", &HairSetup::hairRestConstraints);
        d.Member("HairPosedConstraints", &HairSetup::hairPosedConstraints);
    });
}

const AttributeList& CoCustomSimulation::ClothSetup::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<ClothSetup, SimSetup>([](AttributeDeclarer<ClothSetup>& d) {
        DeclareStrandAttributes(d, "ClothRoot", "ClothStrands");
        d.Member("PanelStiff", &ClothSetup::panelStiff);
    });
}

// Works by whole-object assignment, so a field added to Setup is carried over without a change
// here. The assignment overwrites the two flags as well, hence the save and restore: with cloth
// true in the copy and false in this record, it turns false for a moment and is then set back to
// true.
void CoCustomSimulation::Setup::CopyTo(Setup& copy) const {
    // The class's own flags stay as its constructor set them.
    const bool strands = copy.strandSet;
    const bool panels = copy.cloth;
    static_cast<Setup&>(copy) = *this;
    copy.strandSet = strands;
    copy.cloth = panels;
}

CoCustomSimulation::Setup* CoCustomSimulation::Setup::Clone() const {
    // The caller owns the returned record. A derived class needs its own Clone, or the result
    // would be a plain Setup.
    auto* copy = new Setup;
    CopyTo(*copy);
    return copy;
}

CoCustomSimulation::Setup* CoCustomSimulation::HairSetup::Clone() const {
    // Constructed as a HairSetup, so the flags that CopyTo preserves are the ones the hair
    // constructor chose.
    auto* copy = new HairSetup;
    CopyTo(*copy);
    return copy;
}

CoCustomSimulation::Setup* CoCustomSimulation::ClothSetup::Clone() const {
    auto* copy = new ClothSetup;
    CopyTo(*copy);
    return copy;
}

}  // namespace Yx
