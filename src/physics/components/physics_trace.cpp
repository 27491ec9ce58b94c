/*
 * Writes vectors, rotations and transforms as bracketed hex bit patterns, with AppendFloats doing
 * the work for both bracket styles.
 */
#include "physics/components/physics_trace.h"

#include <bit>

#include "core/string.h"
#include "object/entity/sync_trace_hooks.h"

namespace Yx {

namespace {

void AppendFloats(String& text, char open, char close, const float* values, int count) {
    text.AppendChar(open);
    text.AppendChar(' ');
    // The raw bits show differences that rounded decimals would hide: 1.0f is 0x3f800000, its next
    // neighbour 0x3f800001, and 0.0f and -0.0f differ too.
    for (int i = 0; i < count; ++i)
        AppendSyncTraceHex(text, std::bit_cast<uint32_t>(values[i]));
    text.AppendChar(close);
}

}  // namespace

void AppendTraceVector(String& text, const vec3& v) {
    const float values[3] = {v.x, v.y, v.z};
    AppendFloats(text, '<', '>', values, 3);
}

void AppendTraceQuaternion(String& text, const quat& q) {
    const float values[4] = {q.x, q.y, q.z, q.w};
    AppendFloats(text, '[', ']', values, 4);
}

void AppendTraceTransform(String& text, const Transform& t) {
    AppendTraceVector(text, t.position);
    text.AppendChar(' ');
    AppendTraceQuaternion(text, t.rotation);
}

}  // namespace Yx
