// The skeleton's skinning requests: blocks of matrices for the renderer,
// cached per request key, filled at once or by a job.
#include <new>

#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/math_util.h"
#include "core/memory.h"

namespace Yx {

// Being noexcept, a failed allocation yields null without running the constructor; the null test
// in GetSkinningMatrices relies on that.
void* Skeleton::SkinningMatricesJob::operator new(size_t size) noexcept { return Memory::NewAnimRuntime(size); }

void Skeleton::SkinningMatricesJob::operator delete(void* block) noexcept { Memory::Free(block); }

void Skeleton::SkinningMatricesJob::Execute() {
    if (m_skeleton != nullptr && m_block != nullptr)
        m_skeleton->BuildSkinningBlock(*m_block);
}

// m_skinningJob is a member of the skeleton and must not be deleted. Nothing here waits, so the
// listed jobs must have finished.
void Skeleton::DeleteExtraSkinningJobs() {
    for (SkinningMatricesJob* job : m_skinningJobs)
        if (job != &m_skinningJob)
            delete job;
    m_skinningJobs.ClearKeepStorage();
}

void Skeleton::BuildSkinningBlock(SkinningBlockHeader& block) {
    BuildSkinningMatrices(m_rig->InverseBindMatrices(), m_simulationChains, m_simulationChainCount, m_pose, block.matrices,
                          int32_t(block.count) - int32_t(block.beyondLevel), int32_t(block.beyondLevel), &block.bounds);
}

SkinningBlockHeader* Skeleton::GetSkinningMatrices(uint32_t key1, uint32_t key2, uint32_t count,
                                                   SkinningFrameAllocator& allocator, TaskDispatcher* dispatcher) {
    if (m_pose.IsEmpty())
        return nullptr;
    count = Min(count, uint32_t(Min(m_pose.JointCount(), kMaxSkinningJoints)));
    if (key1 == m_skinningKey1 && key2 == m_skinningKey2) {
        // A larger block also answers: one of 60 matrices serves a request for 40, so the returned
        // count may exceed the one asked for. The blocks lie in the caller's frame memory, so a
        // key pair must not be used beyond that frame.
        for (SkinningMatricesJob* job : m_skinningJobs)
            if (job->Block()->count >= count)
                return job->Block();
    } else {
        DeleteExtraSkinningJobs();
        m_skinningKey1 = key1;
        m_skinningKey2 = key2;
    }

    void* memory = allocator.Allocate(SkinningBlockHeader::BlockBytes(count));
    if (memory == nullptr)
        return nullptr;
    auto* matrices = static_cast<SkinningMatrix*>(memory);
    auto* block = new (matrices + count) SkinningBlockHeader;
    block->matrices = matrices;
    block->count = uint16_t(count);
    const uint32_t inside = uint32_t(LevelJointCount());
    // With 40 joints in the level, a count of 60 leaves 20 beyond it and a count of 30 leaves 0.
    // BuildSkinningBlock passes the difference, 40 or 30, as the posed joints.
    block->beyondLevel = uint16_t(count > inside ? count - inside : 0);
    const float* bounds = m_rig->Bounds();
    for (int axis = 0; axis < 3; ++axis)
        block->extents[axis] = bounds[4 + axis] - bounds[axis];

    if (dispatcher == nullptr) {
        BuildSkinningBlock(*block);
        return block;
    }
    SkinningMatricesJob* job = m_skinningJobs.IsEmpty() ? &m_skinningJob : new SkinningMatricesJob;
    if (job == nullptr)
        return nullptr;
    // The job is listed before it is dispatched, so that DeleteExtraSkinningJobs can find it
    // later.
    if (m_skinningJobs.PushBack(job) < 0) {
        if (job != &m_skinningJob)
            delete job;
        return nullptr;
    }
    // The job must be filled before AddTask, since it may start on another thread at once. The
    // matrices and bounds of the returned block are ready only when it has run.
    job->Set(this, block);
    dispatcher->AddTask(job);
    return block;
}

}  // namespace Yx
