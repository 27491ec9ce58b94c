// Reading a resource's bodies, constraints, ragdoll, mappers and animation.
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_reader.h"
#include "platform/physkit/pk_sampled_animation.h"

namespace Yx {

namespace pk_resource_internal {

// Reads records of varying length: 92 fixed bytes, then 12 for each property. They can only be
// walked in sequence, and ReadShapes must have filled m_shapes first because bodies name their
// shapes by index.
bool Reader::ReadBodies() {
    constexpr PkSectionKind kBodies = PkSectionKind::Bodies;
    const Section& s = m_sections[Index(kBodies)];
    // All bodies of a ragdoll resource go into one PkRagdollInstance, so its own limit applies
    // there.
    const uint32_t cap =
        m_root == PkResourceKind::Ragdoll ? uint32_t(PkRagdollInstance::kMaxBodies) : kPkMaxResourceBodies;
    if (s.count > cap)
        return Fail(kBodies, "count", s.count);
    // Bounds the count by the section's real size before memory is reserved for it: 3 bodies need
    // at least 276 bytes. The product is taken in 64 bits so that a huge count cannot wrap to a
    // small one.
    if (uint64_t(s.count) * 92 > s.size)
        return Fail(kBodies, "count", s.count);
    if (!m_bodies.Reserve(int(s.count)))
        return Fail(kBodies, "count", s.count);
    In in = Open(kBodies);
    for (uint32_t i = 0; i < s.count; ++i) {
        PkRigidBodyDesc desc;
        // Shape, motion and quality stay raw integers until their ranges are checked; only then
        // are they used as an index or cast to narrower types.
        const uint32_t shape = in.U32();
        const uint32_t motion = in.U32();
        desc.mass = in.F32();
        desc.localInertia = in.Vec3();
        desc.centreOfMass = in.Vec3();
        desc.friction = in.F32();
        desc.restitution = in.F32();
        desc.maxLinearVelocity = in.F32();
        const uint32_t quality = in.U32();
        desc.filterInfo = in.U32();
        desc.transform = in.Place();
        const uint32_t nameOffset = in.U32();
        const uint32_t properties = in.U32();
        if (!Check(in, kBodies, i))
            return false;
        if (shape >= uint32_t(m_shapes.Size()))
            return Fail(kBodies, "shape reference", shape);
        if (motion != 1 && motion != 6 && motion != 7)
            return Fail(kBodies, "motion type", motion);
        // Written as a negated >= so that NaN, which fails every ordered comparison, is refused
        // along with negative values.
        if (!(desc.mass >= 0.0f) || !(desc.localInertia.x >= 0.0f) || !(desc.localInertia.y >= 0.0f) ||
            !(desc.localInertia.z >= 0.0f) || !(desc.friction >= 0.0f) || !(desc.restitution >= 0.0f) ||
            !(desc.maxLinearVelocity >= 0.0f))
            return Fail(kBodies, "negative mass, inertia or material in body", i);
        // The value is narrowed to uint8_t below, where 256 would turn into 0.
        if (quality > 255)
            return Fail(kBodies, "quality type", quality);
        if (!PkCheckTransform(desc.transform))
            return Fail(kBodies, "rotation of body", i);
        if (!Name(nameOffset, desc.name, kBodies))
            return false;
        // A property is a 4-byte key and an 8-byte value. The whole run is checked here, before
        // the body is created, so the loop below needs no check per read.
        if (properties > kMaxProperties || !in.Has(uint64_t(properties) * 12))
            return Fail(kBodies, "property count", properties);
        desc.shape = m_shapes[int(shape)];
        desc.motionType = PkMotionType(motion);
        desc.qualityType = uint8_t(quality);
        PkRigidBody* body = Keep(PkRigidBody::Create(desc));
        if (!body)
            return Fail(kBodies, "parameters of body", i);
        uint32_t previous = 0;
        for (uint32_t p = 0; p < properties; ++p) {
            const uint32_t key = in.U32();
            const uint64_t value = in.U64();
            // Keys must rise strictly, which also rules out duplicates: 2, 5, 5 fails at the
            // third. The test skips the first property so that key 0 is allowed there.
            if (p > 0 && key <= previous)
                return Fail(kBodies, "property key out of order", key);
            previous = key;
            if (!body->SetProperty(key, value))
                return Fail(kBodies, "property", key);
        }
        // Bodies are pushed in file order, so a body's index here is the number that constraints
        // refer to.
        m_bodies.Push(body);
    }
    // Since record lengths vary, the count alone does not show that the section was used up.
    if (!in.Done())
        return Fail(kBodies, "trailing bytes at", in.At());
    return true;
}

// Runs after ReadBodies, since each record names its bodies by index into m_bodies. Records have a
// fixed size, so CheckArray can judge the section as a whole before the loop.
bool Reader::ReadConstraints() {
    constexpr PkSectionKind kConstraints = PkSectionKind::Constraints;
    if (!CheckArray(kConstraints, kConstraintBytes, kMaxConstraints))
        return false;
    const uint32_t count = CountOf(kConstraints);
    if (!m_constraints.Reserve(int(count)))
        return Fail(kConstraints, "count", count);
    In in = Open(kConstraints);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = in.U32();
        const uint32_t a = in.U32();
        const uint32_t b = in.U32();
        const uint32_t priority = in.U32();
        Transform frameA = in.Place();
        Transform frameB = in.Place();
        // Every record carries the full set of settings whatever its type, which keeps the records
        // the same size. A limited hinge uses the first three, a ragdoll constraint the first six
        // and a ball and socket none.
        float s[PkConstraintData::SettingCount()];
        for (float& v : s)
            v = in.F32();
        if (!Check(in, kConstraints, i))
            return false;
        if (a >= uint32_t(m_bodies.Size()))
            return Fail(kConstraints, "body reference", a);
        // kNone stands for no second body and becomes a null pointer below. Any other value must
        // be a valid index different from a, so a body cannot be constrained to itself.
        if ((b != kNone && b >= uint32_t(m_bodies.Size())) || b == a)
            return Fail(kConstraints, "body reference", b);
        if (priority > 255)
            return Fail(kConstraints, "priority", priority);
        // Both rotations must pass for every type, even for a ball and socket, which takes only
        // the positions.
        if (!PkCheckTransform(frameA) || !PkCheckTransform(frameB))
            return Fail(kConstraints, "frame rotation of constraint", i);
        PkConstraintData* data = nullptr;
        switch (PkConstraintDataType(type)) {
            case PkConstraintDataType::BallAndSocket:
                data = PkConstraintData::CreateBallAndSocket(frameA.position, frameB.position);
                break;
            case PkConstraintDataType::LimitedHinge:
                data = PkConstraintData::CreateLimitedHinge(frameA, frameB, s[0], s[1], s[2]);
                break;
            case PkConstraintDataType::Ragdoll:
                data = PkConstraintData::CreateRagdoll(frameA, frameB, s[0], s[1], s[2], s[3], s[4], s[5]);
                break;
            default:
                return Fail(kConstraints, "data type", type);
        }
        if (!data)
            return Fail(kConstraints, "settings of constraint", i);
        PkConstraintInstance* c = PkConstraintInstance::Create(
            m_bodies[int(a)], b == kNone ? nullptr : m_bodies[int(b)], data, uint8_t(priority));
        // Drops the creator's reference once Create has had its chance to take one. Doing so
        // before the test below covers the failing path as well.
        data->RemoveReference();
        if (!Keep(c))
            return Fail(kConstraints, "constraint", i);
        m_constraints.Push(c);
    }
    return true;
}

// Needs the bodies and constraints already read, and builds the skeleton first because the
// instance is created from it. Mappers come last, as they are checked against the bone count found
// here.
bool Reader::ReadRagdoll(PkResourceContents& out) {
    constexpr PkSectionKind kBones = PkSectionKind::Bones;
    if (!CheckArray(kBones, kBoneBytes, PkRagdollSkeleton::kMaxBones))
        return false;
    const uint32_t count = CountOf(kBones);
    // Bones and bodies must match one to one, and an empty ragdoll is refused.
    if (count != uint32_t(m_bodies.Size()) || count == 0)
        return Fail(kBones, "bone count unequal to the body count", count);
    PkArray<PkRagdollBoneDesc> bones;
    if (!bones.Resize(int(count)))
        return Fail(kBones, "count", count);
    In in = Open(kBones);
    for (uint32_t i = 0; i < count; ++i) {
        PkRagdollBoneDesc& bone = bones[int(i)];
        const uint32_t name = in.U32();
        // The stored word 0xFFFFFFFF becomes -1, which marks a bone without a parent.
        bone.parent = static_cast<int32_t>(in.U32());
        // Steps over a word whose value is not used, so that the next read starts at the reference
        // placement.
        in.U32();
        bone.referenceLocal = in.Place();
        if (!Check(in, kBones, i) || !Name(name, bone.name, kBones))
            return false;
        // A parent must come before its child, which rules out cycles and lets bones be handled in
        // one forward pass. Bone 3 may name -1, 0, 1 or 2, and bone 0 only -1.
        if (bone.parent < -1 || bone.parent >= int(i))
            return Fail(kBones, "parent after its child, bone", i);
        if (!PkCheckTransform(bone.referenceLocal))
            return Fail(kBones, "rotation of bone", i);
    }
    PkRagdollSkeleton* skeleton = PkRagdollSkeleton::Create(bones.Data(), int(count));
    if (!skeleton)
        return Fail(kBones, "skeleton of bones", count);
    PkRagdollInstance* ragdoll = PkRagdollInstance::Create(skeleton, m_bodies.Data(), m_bodies.Size(),
                                                           m_constraints.Data(), m_constraints.Size());
    skeleton->RemoveReference();
    if (!Keep(ragdoll))
        return Fail(PkSectionKind::Bodies, "ragdoll of bodies", m_bodies.Size());
    out.ragdoll = ragdoll;
    return ReadMappers(out, int(count));
}

// Each mapper record names a run of entries in the pair section, which all mappers share. Both
// sections are checked before either is read.
bool Reader::ReadMappers(PkResourceContents& out, int ragdollBones) {
    constexpr PkSectionKind kMappers = PkSectionKind::Mappers;
    constexpr PkSectionKind kPairs = PkSectionKind::MapperPairs;
    if (!CheckArray(kMappers, kMapperBytes, kMaxMappers) || !CheckArray(kPairs, kPairBytes, kMaxMapperPairs))
        return false;
    In in = Open(kMappers);
    for (uint32_t i = 0; i < CountOf(kMappers); ++i) {
        const uint32_t direction = in.U32();
        const uint32_t mode = in.U32();
        const uint32_t first = in.U32();
        const uint32_t count = in.U32();
        const uint32_t animationBones = in.U32();
        const uint32_t bones = in.U32();
        if (!Check(in, kMappers, i))
            return false;
        // Any nonzero direction picks fromRagdoll for the moment; the test below then refuses
        // values above 1. It also refuses a slot already filled, so a resource holds at most one
        // mapper per direction.
        PkSkeletonMapper*& slot = direction == 0 ? out.toRagdoll : out.fromRagdoll;
        if (direction > 1 || slot)
            return Fail(kMappers, "direction", direction);
        if (bones != uint32_t(ragdollBones))
            return Fail(kMappers, "ragdoll bone count", bones);
        if (animationBones > uint32_t(PkRagdollSkeleton::kMaxBones))
            return Fail(kMappers, "animation bone count", animationBones);
        // Must pass before the pair pointer is formed from first and count.
        if (!CheckRange(kPairs, first, count, i))
            return false;
        PkArray<PkMapperPair> pairs;
        if (!pairs.Resize(int(count)))
            return Fail(kPairs, "count", count);
        // This reader covers only the mapper's own run: with first at 10 it starts 10 * kPairBytes
        // into the pair section.
        In p(m_bytes + m_sections[Index(kPairs)].offset + uint64_t(first) * kPairBytes, count * kPairBytes);
        for (PkMapperPair& pair : pairs) {
            const uint32_t animationBone = p.U32();
            const uint32_t ragdollBone = p.U32();
            pair.offset = p.Place();
            if (!Check(p, kPairs, first))
                return false;
            // Each side is checked against its own bone count, and the error shows the index that
            // was out of range, the animation bone's if both were.
            if (animationBone >= animationBones || ragdollBone >= bones)
                return Fail(kPairs, "bone reference", animationBone >= animationBones ? animationBone : ragdollBone);
            if (!PkCheckTransform(pair.offset))
                return Fail(kPairs, "rotation of pair starting at", first);
            pair.animationBone = int(animationBone);
            pair.ragdollBone = int(ragdollBone);
        }
        slot = Keep(PkSkeletonMapper::Create(PkSkeletonMapper::Direction(direction), mode, pairs.Data(), int(count),
                                             int(animationBones), int(bones)));
        if (!slot)
            return Fail(kMappers, "mapper", i);
    }
    return true;
}

bool Reader::ReadAnimation(PkResourceContents& out) {
    constexpr PkSectionKind kAnimation = PkSectionKind::Animation;
    const Section& s = m_sections[Index(kAnimation)];
    if (!s.present)
        return Fail(kAnimation, "missing section of bytes", 0);
    In in = Open(kAnimation);
    const uint32_t frames = in.U32();
    const float duration = in.F32();
    const uint32_t floats = in.U32();
    in.U32();
    if (!Check(in, kAnimation, 0))
        return false;
    // The frame count is stored in the section table and in the section itself, and the two must
    // agree.
    if (frames != s.count || frames == 0 || frames > uint32_t(PkSampledAnimation::kMaxFrames))
        return Fail(kAnimation, "frame count", frames);
    if (floats > uint32_t(PkAnimationFrame::kMaxFloats))
        return Fail(kAnimation, "float track count", floats);
    // Ten floats are translation, rotation and scale (3 + 4 + 3), followed by the float tracks.
    // With 2 tracks a frame takes 48 bytes.
    const uint64_t frameBytes = (10 + uint64_t(floats)) * 4;
    // The size must match exactly, so no test for trailing bytes is needed after the loop. It also
    // comes before the array is sized by the frame count.
    if (kAnimationHeaderBytes + frameBytes * frames != s.size)
        return Fail(kAnimation, "size", s.size);
    PkArray<PkAnimationFrame> values;
    if (!values.Resize(int(frames)))
        return Fail(kAnimation, "frame count", frames);
    for (uint32_t i = 0; i < frames; ++i) {
        PkAnimationFrame& f = values[int(i)];
        f.translation = in.Vec3();
        f.rotation = in.Quat();
        f.scale = in.Vec3();
        for (uint32_t k = 0; k < floats; ++k)
            f.floats[k] = in.F32();
        if (!Check(in, kAnimation, i))
            return false;
        // PkCheckTransform works on a whole transform, so the frame's parts are put into a local
        // one and the rotation it leaves there is copied back.
        Transform check{f.translation, f.rotation};
        if (!PkCheckTransform(check))
            return Fail(kAnimation, "rotation of frame", i);
        f.rotation = check.rotation;
    }
    // The duration is not tested here; a null from Create is what reports a bad one.
    out.animation = Keep(PkSampledAnimation::Create(values.Data(), int(frames), duration, int(floats)));
    if (!out.animation)
        return Fail(kAnimation, "duration or frames, frame count", frames);
    return true;
}

}  // namespace pk_resource_internal

}  // namespace Yx
