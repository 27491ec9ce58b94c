// Fuzz target of the particle systems' munged form (a pack or asset cache
// can hold any bytes): the first byte of the input says how many of the
// following bytes are the header part, the rest is the data part, and the
// manager builds an object from them as the resource system does (a data
// part without a header is read as a framed text record). No read may
// crash or read past its part; a binary form that is accepted writes the
// same bytes again after a read of what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/trace.h"
#include "render/device/shader_id.h"
#include "render/particles/data/particle_rs_manager.h"
#include "render/particles/data/particle_system_data.h"
#include "resources/files/mem_file.h"

namespace {

using Yx::MemFile;
using Yx::ParticleSystemData;

void Destroy(void* data) {
    const Yx::Rs_Descriptor& descriptor = ParticleSystemData::StaticRsDescriptor();
    descriptor.manager->DestroyObject(descriptor, data);
}

bool SameBytes(MemFile& a, MemFile& b) {
    return a.GetSize() == b.GetSize() && std::memcmp(a.Data(), b.Data(), size_t(a.GetSize())) == 0;
}

// Names read from the input are interned: free them before the next input,
// which no object refers to any more.
void ForgetShaderNames() {
    Yx::ShaderId::ReleaseAll();
    Yx::ShaderId::RegisterBuiltIns();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = (Trace::SetDebugOutput(false), ShaderId::RegisterBuiltIns(), true);
    (void)quiet;
    if (size == 0)
        return 0;
    const size_t headerSize = data[0] < size - 1 ? data[0] : size - 1;
    // The input itself, never a copy with room after it.
    MemFile header(const_cast<uint8_t*>(data + 1), headerSize, false, false);
    MemFile body(const_cast<uint8_t*>(data + 1 + headerSize), size - 1 - headerSize, false, false);
    Rs_Descriptor& descriptor = ParticleSystemData::StaticRsDescriptor();
    RsCacheHelper refs;
    void* made = descriptor.manager->ConstructFromData(refs, descriptor, nullptr, &header, &body, nullptr);
    if (made == nullptr || headerSize == 0) {
        if (made != nullptr)
            Destroy(made);
        ForgetShaderNames();
        return 0;
    }
    const auto* read = static_cast<const ParticleSystemData*>(made);
    MemFile writtenHeader, writtenData;
    if (!read->WriteBinary(writtenHeader, writtenData, refs, false))
        abort();
    MemFile h2(const_cast<uint8_t*>(writtenHeader.Data()), size_t(writtenHeader.GetSize()), false, false);
    MemFile d2(const_cast<uint8_t*>(writtenData.Data()), size_t(writtenData.GetSize()), false, false);
    ParticleSystemData* back = ParticleRsManager::ReadBinary(h2, d2, refs, "fuzz");
    if (back == nullptr)
        abort();
    MemFile againHeader, againData;
    if (!back->WriteBinary(againHeader, againData, refs, false) || !SameBytes(writtenHeader, againHeader) ||
        !SameBytes(writtenData, againData))
        abort();
    Destroy(back);
    Destroy(made);
    ForgetShaderNames();
    return 0;
}
