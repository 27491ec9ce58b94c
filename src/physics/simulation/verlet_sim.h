// VerletSim: a small particle simulation of one chain (a tail, a cable, a
// cloth strip) in the model space of its owner's skeleton. Positions are
// integrated with the position Verlet scheme, then projected back onto the
// constraints and out of the colliders by an iterative solver; the chain's
// root joint is followed from the animated pose before every step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/matrix44.h"
#include "core/transform.h"
#include "core/vec4.h"
#include "physics/simulation/verlet_records.h"

namespace Yx {

class SkeletonPose;

// Ownership: the simulation owns its particle block, its record lists, its
// chain blocks and the packed chain buffer; the joint-matrix table belongs
// to the owner and must outlive its use. Threading: one thread at a time
// steps a simulation (a pool task or the main thread); it reads only its own
// data, the owner's joint-matrix table and the pose it is handed, draws no
// random numbers and walks its lists in index order, so two simulations
// built and stepped alike give the same bits on any thread.
//
// Particle arrays are vec4s, 16-byte aligned, sized to the particle count
// rounded up to four plus four, so kernels may work four particles at a
// time; the fourth lane carries no meaning.
//
// Every Add* refuses a record (false, nothing stored) whose particle numbers
// lie outside the simulation or whose floats are not finite; the caller
// logs the refusal.
class alignas(16) VerletSim {
public:
    // Joint-matrix tables hold at most this many entries.
    static constexpr uint32_t kMaxFrames = 128;

    // The tuning of the simulation, in the order it keeps them. The owner
    // sets what its data asks for between steps.
    struct Parameters {
        float dt = 1.0f / 30.0f;  // seconds of the last step
        float totalTime = 0.0f;   // seconds of every step so far
        // Movement given to every particle this step (root following).
        vec4 carry;
        // Subtracted from the velocity in the next integration only.
        vec4 oneShot;
        float damping = 0.98f;  // velocity factor per step
        // Squared velocity (world units per step) from which damping * 0.2
        // applies.
        float fastMotionThreshold = 0.0225f;
        // The positions' bounds after integration; w lanes -1e7 and 1e7.
        vec4 boxMin;
        vec4 boxMax;
        float inertiaFilter = 0.6f;  // blend factor of FilterInertia, [0, 1]
        vec3 storedInertiaOffset;
        vec3 storedCarry;
        vec3 firstRestPosition;  // rest position of particle 0
        uint32_t iterations = 5;  // solver iterations per step
        float inverseIterations = 0.2f;  // 1 / iterations (0 for none), set by the solver
        vec3 worldGravity{0.0f, -9.8f, 0.0f};
        // Gravity in the simulation frame; w holds the gravity blend [-1, 1]
        // between gravity in the entity frame (0) and gravity turned with the
        // chain's root (1, -1 reversed).
        vec4 effectiveGravity{0.0f, -9.8f, 0.0f, 0.0f};
        float gravityScale = 0.25f;    // the set-up data's particle mass
        float colliderMargin = 0.0f;   // world units, added as colliders are added
        vec3 rootCarryTranslationWeights{0.1f, 0.15f, 0.1f};
        vec3 rootCarryRotationWeights{0.1f, 0.15f, 0.1f};
        vec3 inertiaTranslationWeights{0.01f, 0.02f, 0.01f};
        vec3 inertiaAxisWeights{0.01f, 0.02f, 0.01f};
        float worldCarry = 0.0f;  // [0, 1]: how much particles keep their world place
        uint32_t groundPlaneActive = 0;  // set by SetGroundPlane, cleared by the owner
        VerletPlaneCollider groundPlane;
        uint8_t scaleLengthsWithJoints = 0;
        // Sub-steps still owed after a rebuild; drained by at most 10 per
        // UpdateRoot.
        uint32_t pendingSubSteps = 0;
    };

    // A simulation of count particles at the rest positions (model space)
    // whose chain root is at root.
    VerletSim(const Transform& root, uint32_t count, const vec3* restPositions);
    virtual ~VerletSim();
    VerletSim(const VerletSim&) = delete;
    VerletSim& operator=(const VerletSim&) = delete;

    // Once after the records are added and the joint-matrix table is set:
    // drops records whose frame lies outside the table and ranges and bends
    // (which owners append directly) naming particles outside the simulation,
    // one log line each list; puts the
    // particles at rest, takes the rest directions and packs the chains.
    virtual void Reset();
    // Whether this is a set of hair strands (sub-stepping asks for more).
    virtual bool IsStrandSet() const { return false; }

    // One step of dt seconds: integration, the solver, the directions.
    void Step(float dt);
    // Particles back to rest; the stored inertia offset and carry cleared.
    void ResetToRest();

    // The owner's joint-matrix table: count matrices (at most kMaxFrames,
    // entry 0 the identity) and, for entries 1 on, the joint each follows.
    // The table stays the owner's. False (nothing changed) beyond the limit.
    bool SetJointMatrices(const Matrix44* matrices, uint32_t count, const uint8_t* joints);

    bool AddAnchor(int32_t particle, const vec3& point, int32_t frame, float stiffness);
    // Holds the particle at its rest place (plus offset) carried by the root.
    bool AddRestAnchor(const vec3& offset, int32_t particle, float stiffness);
    // A world anchor that does nothing until the owner writes its point and
    // stiffness (WorldAnchors()).
    bool AddWorldAnchor(int32_t particle);
    bool AddStick(int32_t a, int32_t b, float restLength, float stiffness);
    // A point in the root frame the particle stays within radius of.
    bool AddTether(int32_t particle, const vec3& point, float radius, float extra);
    bool AddRestTether(const vec3& offset, int32_t particle, float radius, float extra);
    // The plane n . p + offset = 0.
    bool AddPlaneConstraint(int32_t particle, const vec3& normal, float offset, float stiffness);
    // A 35-degree cone about the rest direction of the first segment.
    bool AddRootCone();
    // A chain of count particles from first, with count - 1 minimum and
    // maximum segment lengths, the angle in degrees (stored only), the mass
    // split b (the parent side's share of each correction, [0, 1]), and the
    // straightening: length (negative stored as 0, 0 switches it off) and
    // fraction of it from which the chain is pulled straight.
    bool AddChain(int32_t first, int32_t count, const float* minimums, const float* maximums, float angleDegrees,
                  float massSplit, float straightenLength, float straightenFraction);
    // Copies the chain blocks into the packed buffer the solver walks.
    // False (the buffer emptied) when its size overflows or memory runs out.
    bool PackChains();
    bool AddSphereCollider(const vec3& centre, float radius, int32_t frame);
    bool AddCapsuleCollider(const vec3& a, const vec3& b, float radius, int32_t frame);
    // The side n . p >= offset (offset plus the margin, at least 0).
    bool AddPlaneCollider(const vec3& normal, float offset, int32_t frame);
    // The ground plane n . p >= d in the simulation frame for this step.
    void SetGroundPlane(const vec3& normal, float offset);

    // Root following, before every step: SetInertia, then UpdateRoot.
    //
    // Follows joint rootJoint of the owner's copy of the animated pose; with
    // reset set, or sub-steps pending, moves there in interpolated
    // sub-steps.
    void UpdateRoot(SkeletonPose& pose, int32_t rootJoint, bool reset);
    // The entity's movement in its own frame since the last tick (the axis
    // change and the translation) as the filtered one-shot offset.
    void SetInertia(const vec3& axisChange, const vec3& translation);
    // The raw offset v filtered against the stored offset s.
    vec3 FilterInertia(const vec3& v, const vec3& s);
    // The chains' segment limits scaled by the smallest local scale of each
    // segment's joint (joints[k] drives particle k; jointCount entries), for
    // joints below levelJointCount.
    void ScaleChainLengths(SkeletonPose& pose, int32_t levelJointCount, const uint8_t* joints, uint32_t jointCount);
    // The third column of q's rotation matrix: the axis whose change root
    // following and the owners' motion input read.
    static vec3 ZAxisOf(const quat& q);
    // The entity's world transforms of the last and this tick, written by
    // the owner before UpdateRoot.
    void SetWorldTransforms(const Transform& previous, const Transform& current);

    Parameters& Params() { return m_params; }
    const Parameters& Params() const { return m_params; }

    uint32_t Count() const { return m_count; }
    // Entries of each particle array (count rounded up to four, plus four).
    uint32_t Capacity() const { return m_capacity; }
    vec4* Positions() { return m_positions; }
    const vec4* Positions() const { return m_positions; }
    vec4* PreviousPositions() { return m_previous; }
    const vec4* PreviousPositions() const { return m_previous; }
    const vec4* RestPositions() const { return m_rest; }
    const vec4* Directions() const { return m_directions; }
    const vec4* RestDirections() const { return m_restDirections; }
    const Matrix44& RootMatrix() const { return m_rootMatrix; }
    // The joint each entry of the joint-matrix table follows (entry 0: none).
    uint8_t FrameJoint(uint32_t frame) const { return frame < kMaxFrames ? m_frameJoints[frame] : 0; }
    uint32_t FrameCount() const { return m_jointMatrixCount; }
    const Matrix44& InverseInitialRoot() const { return m_inverseInitialRoot; }
    // Hair strands (0 for a plain chain) and each one's particle count.
    uint32_t StrandCount() const { return m_strandCount; }
    virtual const uint32_t* StrandCounts() const { return nullptr; }

    Array<VerletAnchor>& Anchors() { return m_anchors; }
    Array<VerletAnchor>& WorldAnchors() { return m_worldAnchors; }
    Array<VerletStick>& Sticks() { return m_sticks; }
    Array<VerletRange>& Ranges() { return m_ranges; }
    Array<VerletBend>& Bends() { return m_bends; }
    Array<VerletTether>& Tethers() { return m_tethers; }
    Array<VerletPlaneConstraint>& PlaneConstraints() { return m_planeConstraints; }
    Array<VerletCone>& Cones() { return m_cones; }
    Array<VerletSphereCollider>& SphereColliders() { return m_spheres; }
    Array<VerletCapsuleCollider>& CapsuleColliders() { return m_capsules; }
    Array<VerletPlaneCollider>& PlaneColliders() { return m_planes; }
    // The chain blocks as added (each a header and its segments).
    const Array<VerletChainHeader*>& ChainBlocks() const { return m_chainBlocks; }
    // The packed copy the solver walks, and its size in bytes.
    VerletChainHeader* PackedChains() { return m_packedChains; }
    size_t PackedChainBytes() const { return m_packedChainBytes; }

    // The steps of Step, public for the owners' sub-steps and for tests.
    void Integrate(float dt);
    void SolveConstraints();
    // The particles' current directions; a strand set walks each strand
    // as a run of its own.
    virtual void UpdateDirections();

    // The solver's kernels, each over count records in list order (the
    // collider kernels over gathered colliders, see verlet_solver.cpp).
    void SolveAnchors(uint32_t count, const VerletAnchor* anchors);
    void SolveSticks(uint32_t count, const VerletStick* sticks);
    void SolveRanges(uint32_t count, const VerletRange* ranges);
    void SolveBends(uint32_t count, const VerletBend* bends);
    void SolveChains(const VerletChainHeader* packed, size_t bytes);
    void SolveCones(uint32_t count, const VerletCone* cones);
    void SolveTethers(uint32_t count, const VerletTether* tethers);
    void SolvePlaneConstraints(uint32_t count, const VerletPlaneConstraint* planes);
    void CollidePlanes(uint32_t count, const VerletPlaneCollider* planes);
    void StraightenChains(VerletChainHeader* packed, size_t bytes);

    // A collider gathered for one solve, in the simulation frame.
    struct GatheredSphere {
        vec4 centre;
        vec4 radius;  // four lanes
    };
    struct GatheredCapsule {
        vec4 a;
        vec4 b;
        vec4 axis;    // b - a
        vec4 radius;  // four lanes
    };
    void CollideSpheres(uint32_t count, const GatheredSphere* spheres);
    void CollideCapsules(uint32_t count, const GatheredCapsule* capsules);
    // Writes the anchors' targets and the plane colliders' points and normals.
    void PrepareConstraints();
    // The colliders that may touch the particle box, appended in list order
    // to out (room for every collider of the list); answers how many.
    uint32_t GatherCapsules(GatheredCapsule* out);
    uint32_t GatherSpheres(GatheredSphere* out);

protected:
    // The strand set's forces before each integration; nothing for a chain.
    virtual void ApplyHairForces(float dt);
    // The directions of particles first..last, last repeating the one
    // before it (zero for a single particle).
    void ComputeDirections(uint32_t first, uint32_t last);
    // Root following's movement: the carry vector from the move P -> N and
    // the effective gravity turned with R.
    void UpdateRootMotion(const Transform& next, const vec3& translationWeights, const vec3& rotationWeights,
                          const Transform& gravityFrame, const Transform& previous);

    // The rotation rows of t.rotation with t.position as translation.
    static Matrix44 RootMatrixOf(const Transform& t);
    // The matrix of a frame index; the identity for an index outside the table.
    const Matrix44& FrameMatrix(int32_t frame) const;
    vec4* WritableDirections() { return m_directions; }
    bool IsParticle(int32_t particle) const { return particle >= 0 && uint32_t(particle) < m_count; }

    // Hair strands, filled by the strand set.
    uint32_t m_strandCount = 0;

private:
    void FreeChainBlocks();
    bool ValidFrame(int32_t frame) const;
    // Drops the records whose frame or particles lie outside the table or
    // the simulation.
    void DropInvalidRecords();

    Parameters m_params;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    void* m_block = nullptr;
    vec4* m_positions = nullptr;
    vec4* m_previous = nullptr;
    vec4* m_rest = nullptr;
    vec4* m_directions = nullptr;
    vec4* m_restDirections = nullptr;

    const Matrix44* m_jointMatrices = nullptr;
    uint32_t m_jointMatrixCount = 0;
    uint8_t m_frameJoints[kMaxFrames] = {};
    Matrix44 m_rootMatrix;
    Transform m_initialRoot;
    Matrix44 m_inverseInitialRoot;
    // Root following's stored transforms: the chain root's model transform
    // and joint 0 relative to it, as of the last update.
    Transform m_storedRoot;
    Transform m_storedRelative;
    Transform m_previousWorld;
    Transform m_currentWorld;

    Array<VerletAnchor> m_anchors;
    Array<VerletAnchor> m_worldAnchors;
    Array<VerletStick> m_sticks;
    Array<VerletRange> m_ranges;
    Array<VerletBend> m_bends;
    Array<VerletTether> m_tethers;
    Array<VerletPlaneConstraint> m_planeConstraints;
    Array<VerletCone> m_cones;
    Array<VerletChainHeader*> m_chainBlocks;
    Array<VerletSphereCollider> m_spheres;
    Array<VerletCapsuleCollider> m_capsules;
    Array<VerletPlaneCollider> m_planes;
    VerletChainHeader* m_packedChains = nullptr;
    size_t m_packedChainBytes = 0;
};

}  // namespace Yx
