// Fuzz target of the rig reader. The first byte picks the byte order; the
// next four give the lengths of the header stream and of the data block; the
// rest is the ragdoll block; each part lies in a buffer of exactly its size.
// Every input is either refused or gives a rig whose queries stay inside its
// tables and which writes back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "animation/rig.h"
#include "animation/rig_resource.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_memory.h"
#include "platform/physkit/pk_thread_memory.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace {

using namespace Yx;

class Silent : public PkErrorHandler {
public:
    void OnReport(PkReportKind, uint32_t, const char*, const char*, int) override {}
};

// The ragdoll block is read by the kit, which needs its memory.
struct Kit {
    PkHeapMemory memory;
    Kit() {
        PkThreadMemory* main = PkThreadMemory::Create(memory);
        PkBaseSystem::Start(&memory, main, nullptr, nullptr);
        main->RemoveReference();
        Silent* silent = new Silent();
        PkSetErrorHandler(silent);
        silent->RemoveReference();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Kit kit;
    if (size < 5)
        return 0;
    const bool swap = (data[0] & 1) != 0;
    const size_t rest = size - 5;
    const size_t headerBytes = (size_t(data[1]) | size_t(data[2]) << 8) % (rest + 1);
    const size_t blockBytes = (size_t(data[3]) | size_t(data[4]) << 8) % (rest - headerBytes + 1);
    const uint8_t* at = data + 5;
    std::vector<uint8_t> header(at, at + headerBytes);
    std::vector<uint8_t> block(at + headerBytes, at + headerBytes + blockBytes);
    std::vector<uint8_t> ragdoll(at + headerBytes + blockBytes, data + size);
    header.shrink_to_fit();
    block.shrink_to_fit();
    ragdoll.shrink_to_fit();
    MemFile headerFile(header.empty() ? nullptr : header.data(), header.size(), false, false);
    MemFile ragdollFile(ragdoll.empty() ? nullptr : ragdoll.data(), ragdoll.size(), false, false);
    BinaryStream stream(headerFile, swap);
    Rig* rig = ReadRigFile(stream, block.empty() ? nullptr : block.data(), block.size(),
                           ragdoll.empty() ? nullptr : &ragdollFile, "fuzz");
    if (rig == nullptr)
        return 0;
    for (int32_t joint = 0; joint < rig->JointCount(); ++joint) {
        rig->FindJoint(rig->JointName(joint), joint, true);
        rig->GetJointModelBindTransform(joint);
        rig->GetJointTransformRelativeTo(joint, Transform{vec3(), quat::Identity()}, 0);
    }
    MemFile outHeader;
    MemFile outBlock;
    MemFile outRagdoll;
    BinaryStream headerWriter(outHeader, swap);
    BinaryStream blockWriter(outBlock, swap);
    WriteRigFile(*rig, headerWriter, blockWriter, outRagdoll);
    DestroyRigObject(rig);
    return 0;
}
