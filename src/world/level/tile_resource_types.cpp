#include "world/level/tile_resource_types.h"

#include "resources/rs_refusing_manager.h"

namespace Yx {

namespace {

// The one descriptor of T: its row with a refusing manager, registered on
// the first call.
template <class T>
Rs_Descriptor& Declared(const Rs_Descriptor& row) {
    static RsRefusingManager manager;
    static Rs_Descriptor descriptor = [&] {
        Rs_Descriptor made = row;
        made.manager = &manager;
        return made;
    }();
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

}  // namespace

Rs_Descriptor& AudioEnvironment::StaticRsDescriptor() {
    return Declared<AudioEnvironment>({"AudioEnvironment", "AEnv", "Data that describes an audio environment.", 116,
                                       kRsCategoryAudio, 0, 0, kRsKindTextRecord, nullptr});
}

[[maybe_unused]] static const Rs_Descriptor& s_audioEnvironment = AudioEnvironment::StaticRsDescriptor();

}  // namespace Yx
