// EffectRef: a reference to an "Effect" resource from physics data.
//
// Effects are defined above physics, so physics names their type only by
// its name (RsNamedRef): until the effects library registers it, a
// reference keeps the name it was read with, writes it back unchanged and
// resolves to nothing.
//
// Threading: read on the loading thread, resolved on the main thread.
#pragma once
#include "resources/rs_named_ref.h"

namespace Yx {

struct EffectTypeName {
    static constexpr const char* kTypeName = "Effect";
};

using EffectRef = RsNamedRef<EffectTypeName>;

}  // namespace Yx
