// ParticleRsManager: builds ParticleSystemData resources. Munged data holds
// the binary form (ParticleSystemData::WriteBinary: a header part and a data
// part); a part without a header is the framed text record that packs carry
// for every record type, read through reflection with PostRead. Objects are
// allocated under the "Particle" tag.
//
// Threading: called where the resource system builds objects; no state.
#pragma once
#include <cstdint>

#include "resources/rs_manager.h"

namespace Yx {

class ParticleSystemData;

class ParticleRsManager final : public Rs_ObjectManagerBase {
public:
    static ParticleRsManager& Get();

    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    // The data part alone cannot hold the binary form: the whole is written
    // by WriteMungedParts.
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;
    void WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper, File& extra,
                          File& data, RsHashRecord& hash) override;
    uint64_t GetSize(const void* instance) override;

    // A new object read from the binary form, or null (logged) when the
    // form is refused; resource names the data in reports.
    static ParticleSystemData* ReadBinary(File& header, File& data, const RsCacheHelper& refs, const char* resource);
};

}  // namespace Yx
