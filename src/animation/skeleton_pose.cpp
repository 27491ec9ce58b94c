#include "animation/skeleton_pose.h"

#include <cstring>

#include "animation/rig.h"
#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Bytes per padded joint: a local and a model transform, a flag and a hidden
// byte.
constexpr uint32_t kBytesPerJoint = 2 * sizeof(JointTransform) + 2;
constexpr uint32_t kBlockAlignment = 16;

constexpr uint32_t RoundUpTo(uint32_t n, uint32_t multiple) { return (n + multiple - 1) / multiple * multiple; }

// Returned for a joint index outside the pose (after the assert), so that a
// bad index reads something harmless instead of memory past the block.
const JointTransform& IdentityTransform() {
    static const JointTransform identity = [] {
        JointTransform t;
        t.SetIdentity();
        return t;
    }();
    return identity;
}

}  // namespace

SkeletonPose::SkeletonPose(const Rig* rig) { Init(rig); }

SkeletonPose::~SkeletonPose() { Release(); }

void SkeletonPose::Init(const Rig* rig) {
    m_rig = rig;
    m_parents = nullptr;
    m_reference = nullptr;
    m_jointCount = 0;
    m_lowestStaleModel = 0;
    m_lowestStaleLocal = 0;
    if (!rig)
        return;
    const int32_t count = rig->JointCount();
    int32_t badJoint = 0;
    if (count == 0) {
        Trace::Printf(TT_Anim, TL_Error, "SkeletonPose: the rig has no joints; the pose stays empty");
        return;
    }
    // Every scan below walks joints in index order and relies on parents
    // coming first; rigs come from resource data, so check once here.
    if (!rig->CheckParentOrder(&badJoint)) {
        Trace::Printf(TT_Anim, TL_Error,
                      "SkeletonPose: rig joint %d has parent %d, not below its own index; the pose stays empty",
                      badJoint, rig->Parent(badJoint));
        return;
    }
    const uint32_t padded = RoundUpTo(static_cast<uint32_t>(count), 4);
    const uint32_t size = RoundUpTo(padded * kBytesPerJoint, kBlockAlignment);
    // On failure the allocator has logged and run the out-of-memory callback.
    auto* block = static_cast<uint8_t*>(Memory::Alloc(size, kBlockAlignment, kMEMTAG_AnimRuntime));
    if (!block)
        return;
    m_block = block;
    m_blockSize = size;
    m_parents = rig->Parents();
    m_reference = rig->ReferencePose();
    m_jointCount = count;

    auto* transforms = reinterpret_cast<JointTransform*>(block);
    const uint32_t n = static_cast<uint32_t>(count);
    m_local.AttachBuffer(transforms, n);
    m_model.AttachBuffer(transforms + padded, n);
    m_flags.AttachBuffer(block + padded * 2 * sizeof(JointTransform), n);
    m_hidden.AttachBuffer(block + padded * (2 * sizeof(JointTransform) + 1), n);
    // Resize value-initialises the views: no byte of the pose is left as the
    // allocator handed it over, which would differ between machines.
    for (Array<JointTransform>* view : {&m_local, &m_model}) {
        view->SetKeepCapacity(true);
        view->Resize(n);
    }
    for (Array<uint8_t>* view : {&m_flags, &m_hidden}) {
        view->SetKeepCapacity(true);
        view->Resize(n);
    }
    ResetToReference();
}

void SkeletonPose::Release() {
    m_local.AttachBuffer(nullptr, 0);
    m_model.AttachBuffer(nullptr, 0);
    m_flags.AttachBuffer(nullptr, 0);
    m_hidden.AttachBuffer(nullptr, 0);
    Memory::Free(m_block);
    m_block = nullptr;
    m_blockSize = 0;
    m_jointCount = 0;
}

bool SkeletonPose::IsJoint(int32_t joint) const {
    YX_ASSERT_MSG(joint >= 0 && joint < m_jointCount, "joint index outside the pose");
    return joint >= 0 && joint < m_jointCount;
}

void SkeletonPose::Assign(const SkeletonPose& other) {
    if (this == &other)
        return;
    if (m_rig != other.m_rig) {
        Release();
        Init(other.m_rig);
    }
    if (IsEmpty() || other.IsEmpty())
        return;
    const size_t n = static_cast<size_t>(m_jointCount);
    std::memcpy(static_cast<void*>(Local()), other.m_local.Data(), n * sizeof(JointTransform));
    std::memcpy(static_cast<void*>(Model()), other.m_model.Data(), n * sizeof(JointTransform));
    std::memcpy(FlagBytes(), other.m_flags.Data(), n);
    std::memcpy(m_hidden.Data(), other.m_hidden.Data(), n);
    m_lowestStaleModel = other.m_lowestStaleModel;
    m_lowestStaleLocal = other.m_lowestStaleLocal;
}

void SkeletonPose::CopyFrom(const SkeletonPose& source, int32_t count) {
    if (m_rig != source.m_rig || count < 0 || count >= source.m_jointCount) {
        Assign(source);
        return;
    }
    if (IsEmpty())
        return;
    // Joints from count on keep their own bits: their transforms are this
    // pose's, and another pose's bits would mark the wrong one current.
    const uint8_t* sourceFlags = source.m_flags.Data();
    JointTransform* local = Local();
    JointTransform* model = Model();
    uint8_t* flags = FlagBytes();
    for (int32_t j = 0; j < count; ++j) {
        const uint8_t f = sourceFlags[j];
        flags[j] = f;
        if (!(f & kLocalStale))
            local[j] = source.m_local[static_cast<uint32_t>(j)];
        if (!(f & kModelStale))
            model[j] = source.m_model[static_cast<uint32_t>(j)];
    }
    m_lowestStaleModel = Min(m_lowestStaleModel, source.m_lowestStaleModel);
    m_lowestStaleLocal = Min(m_lowestStaleLocal, source.m_lowestStaleLocal);
}

void SkeletonPose::ResetToReference() {
    if (IsEmpty())
        return;
    std::memcpy(static_cast<void*>(Local()), m_reference, static_cast<size_t>(m_jointCount) * sizeof(JointTransform));
    std::memset(FlagBytes(), kModelStale, static_cast<size_t>(m_jointCount));
    m_lowestStaleModel = 0;
    m_lowestStaleLocal = m_jointCount;
}

const JointTransform& SkeletonPose::GetModelTransform(int32_t joint) {
    if (!IsJoint(joint))
        return IdentityTransform();
    uint8_t* flags = FlagBytes();
    JointTransform* model = Model();
    if (!(flags[joint] & kModelStale))
        return model[joint];
    const JointTransform* local = Local();
    // Walk up to the nearest current ancestor (or a root, made current),
    // marking the path, then rebuild the marked joints downwards.
    int32_t i = joint;
    while (flags[i] & kModelStale) {
        const int32_t parent = m_parents[i];
        if (parent < 0) {
            model[i] = local[i];
            flags[i] &= static_cast<uint8_t>(~kModelStale);
            break;
        }
        flags[i] |= kPathMark;
        i = parent;
    }
    for (int32_t k = i + 1; k <= joint; ++k) {
        if (flags[k] & kPathMark) {
            model[k] = JointTransform::ComposeWithParent(local[k], model[m_parents[k]]);
            flags[k] &= static_cast<uint8_t>(~(kPathMark | kModelStale));
        }
    }
    return model[joint];
}

void SkeletonPose::UpdateModelTransforms(int32_t count) {
    if (count == -1)
        count = m_jointCount;
    YX_ASSERT_MSG(count >= 0 && count <= m_jointCount, "joint count outside the pose");
    count = Clamp(count, 0, m_jointCount);
    if (m_lowestStaleModel >= count)
        return;
    uint8_t* flags = FlagBytes();
    JointTransform* model = Model();
    const JointTransform* local = Local();
    const int16_t* parents = m_parents;
    for (int32_t i = m_lowestStaleModel; i < count; ++i) {
        if (!(flags[i] & kModelStale))
            continue;
        const int32_t parent = parents[i];
        model[i] = parent < 0 ? local[i] : JointTransform::ComposeWithParent(local[i], model[parent]);
        flags[i] &= static_cast<uint8_t>(~kModelStale);
    }
    m_lowestStaleModel = count;
}

// Two rules turn a model transform back into a local one, and both are kept
// because callers rely on each. The single-joint GetLocalTransform uses
// JointTransform::Multiply with the parent's inverse: the offset is unrotated
// but not unscaled, and the scale is divided (local scale = model scale /
// parent scale). The range form below uses ComposeWithParent with the same
// inverse: the offset is divided by the parent's scale and the joint's own
// scale kept. They agree exactly when the parent's scale is (1, 1, 1, 1),
// the case of every rig the game animates.
const JointTransform& SkeletonPose::GetLocalTransform(int32_t joint) {
    if (!IsJoint(joint))
        return IdentityTransform();
    uint8_t* flags = FlagBytes();
    JointTransform* local = Local();
    if (flags[joint] & kLocalStale) {
        const int32_t parent = m_parents[joint];
        if (parent < 0) {
            local[joint] = Model()[joint];
        } else {
            const JointTransform inverse = JointTransform::Inverse(GetModelTransform(parent));
            local[joint] = JointTransform::Multiply(Model()[joint], inverse);
        }
        flags[joint] &= static_cast<uint8_t>(~kLocalStale);
    }
    return local[joint];
}

const Array<JointTransform>& SkeletonPose::GetLocalTransforms(int32_t count) {
    if (count == -1)
        count = m_jointCount;
    if (m_lowestStaleLocal < count)
        UpdateLocalTransforms(m_lowestStaleLocal, count);
    return m_local;
}

void SkeletonPose::UpdateLocalTransforms(int32_t start, int32_t end) {
    YX_ASSERT_MSG(start >= 0 && start <= end && end <= m_jointCount, "joint range outside the pose");
    start = Clamp(start, 0, m_jointCount);
    end = Clamp(end, start, m_jointCount);
    uint8_t* flags = FlagBytes();
    JointTransform* local = Local();
    const JointTransform* model = Model();
    for (int32_t i = Max(m_lowestStaleLocal, start); i < end; ++i) {
        if (!(flags[i] & kLocalStale))
            continue;
        const int32_t parent = m_parents[i];
        if (parent < 0) {
            local[i] = model[i];
        } else {
            const JointTransform inverse = JointTransform::Inverse(GetModelTransform(parent));
            local[i] = JointTransform::ComposeWithParent(model[i], inverse);
        }
        flags[i] &= static_cast<uint8_t>(~kLocalStale);
    }
    if (start <= m_lowestStaleLocal)
        m_lowestStaleLocal = end;
}

Array<JointTransform>& SkeletonPose::BeginLocalWrite(int32_t n) {
    if (n == -1)
        n = m_jointCount;
    YX_ASSERT_MSG(n >= 0 && n <= m_jointCount, "joint count outside the pose");
    n = Clamp(n, 0, m_jointCount);
    if (m_lowestStaleLocal < n)
        UpdateLocalTransforms(m_lowestStaleLocal, n);
    if (n > 0)
        std::memset(FlagBytes(), kModelStale, static_cast<size_t>(n));
    m_lowestStaleModel = 0;
    m_lowestStaleLocal = n;
    return m_local;
}

void SkeletonPose::PrepareDescendantsToFollow(int32_t joint) {
    if (!IsJoint(joint))
        return;
    uint8_t* flags = FlagBytes();
    const int16_t* parents = m_parents;
    flags[joint] |= kMoveMark;
    // Parents precede children, so one forward pass finds the subtree; each
    // member's local transform is taken under its not yet moved parent.
    for (int32_t i = joint + 1; i < m_jointCount; ++i) {
        const int32_t parent = parents[i];
        if (parent >= 0 && (flags[parent] & kMoveMark)) {
            if (flags[i] & kLocalStale)
                GetLocalTransform(i);
            flags[i] |= kMoveMark;
        }
    }
    // A second pass: marking the subtree stale in the first would make later
    // members read their parents' model transforms rebuilt, not as they were.
    int32_t first = -1;
    for (int32_t i = joint + 1; i < m_jointCount; ++i) {
        if (flags[i] & kMoveMark) {
            flags[i] = static_cast<uint8_t>((flags[i] | kModelStale) & ~kMoveMark);
            if (first < 0)
                first = i;
        }
    }
    if (first >= 0)
        m_lowestStaleModel = Min(m_lowestStaleModel, first);
    // The joint's own mark goes with the flag byte its caller writes next.
}

void SkeletonPose::DetachChildren(int32_t joint) {
    if (!IsJoint(joint))
        return;
    uint8_t* flags = FlagBytes();
    for (int32_t i = joint + 1; i < m_jointCount; ++i) {
        if (m_parents[i] != joint)
            continue;
        if (flags[i] & kModelStale)
            GetModelTransform(i);
        flags[i] = kLocalStale;
        m_lowestStaleLocal = Min(m_lowestStaleLocal, i);
    }
}

void SkeletonPose::SetLocalTransform(const JointTransform& transform, int32_t joint) {
    if (!IsJoint(joint))
        return;
    // transform may live in this pose: copy it before the subtree is touched.
    const JointTransform value = transform;
    PrepareDescendantsToFollow(joint);
    Local()[joint] = value;
    FlagBytes()[joint] = kModelStale;
    m_lowestStaleModel = Min(m_lowestStaleModel, joint);
}

void SkeletonPose::SetModelTransform(const JointTransform& transform, int32_t joint, bool follow) {
    if (!IsJoint(joint))
        return;
    const JointTransform value = transform;
    if (follow)
        PrepareDescendantsToFollow(joint);
    else
        DetachChildren(joint);
    Model()[joint] = value;
    FlagBytes()[joint] = kLocalStale;
    m_lowestStaleLocal = Min(m_lowestStaleLocal, joint);
}

void SkeletonPose::SetModelRotation(const quat& rotation, int32_t joint) {
    if (!IsJoint(joint))
        return;
    JointTransform transform = GetModelTransform(joint);
    transform.rotation = rotation;
    SetModelTransform(transform, joint, true);
}

JointTransform SkeletonPose::GetReferenceModelTransform(int32_t joint) const {
    if (!IsJoint(joint))
        return IdentityTransform();
    return m_rig->GetReferenceModelTransform(joint);
}

void SkeletonPose::HideJoint(int32_t joint) {
    if (!IsJoint(joint))
        return;
    uint8_t* hidden = m_hidden.Data();
    if (m_hiddenCount == 0)
        std::memset(hidden, 0, static_cast<size_t>(m_jointCount));
    if (hidden[joint] == 0) {
        hidden[joint] = 1;
        ++m_hiddenCount;
    }
}

}  // namespace Yx
