// ObjectData: the resource of placed and visual objects that tiles and the
// waypoint graph refer to (descriptor "ObjectData", extension "ObjDt"). The
// object-data manager builds out its record and binary form; so far the
// record is empty and reading keeps nothing of the data.
#pragma once
#include "resources/rs_manager.h"

namespace Yx {

struct ObjectData {
    static Rs_Descriptor& StaticRsDescriptor();
};

class ObjectDataRsManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void*, const Rs_Descriptor&, File&) override {}
};

}  // namespace Yx
