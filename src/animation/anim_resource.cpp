#include "animation/anim_resource.h"

#include "resources/rs_refusing_manager.h"

namespace Yx {

Rs_Descriptor& AnimResource::StaticRsDescriptor() {
    // Loads fail until the clip resources bring their own manager.
    static RsRefusingManager manager;
    static Rs_Descriptor descriptor{"AnimResource", "Anim", "Animation Resource", 0,       kRsCategoryAnimation,
                                    0x110,          14,     kRsKindBinary,        &manager};
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_animResourceDescriptor = AnimResource::StaticRsDescriptor();

}  // namespace Yx
