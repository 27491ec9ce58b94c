/*
 * Turns the collected world markers into parallel element arrays of a Flash movie. AddIcon only
 * stores a record; PushToFlash fetches the camera once, drops markers whose entity no longer
 * resolves and has ScreenPosition place the rest. That picks a world point, measures how far it
 * lies off the camera's axis and returns the projected point, the edge point or a blend. Pushing
 * does not empty the list, so without Clear between frames the markers pile up.
 */
#include "ui/hud_icon_list.h"

#include <cmath>

#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "core/box3.h"
#include "core/matrix44.h"
#include "core/quat.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/components/co_physics.h"
#include "render/scene/screen_view.h"
#include "ui/flash/flash_manager.h"
#include "ui/hud.h"
#include "ui/ui_services.h"

namespace Yx {

namespace {

// A marker at a joint sits this far above it.
constexpr float kJointRaise = 0.25f;
// Shorter directions are used as they are.
constexpr float kMinDirectionLength = 1e-5f;
// The edge ellipse: its horizontal radius over its vertical one.
constexpr float kEdgeAspect = 1.7777778f;
// The normalised point of an entity without a transform: far off the stage.
constexpr float kOffStageU = -10.0f;

struct AnnotationVariables {
    Name count = Name::Intern("nIcons");
    Name names = Name::Intern("IconsName");
    Name types = Name::Intern("IconsType");
    Name states = Name::Intern("IconsState");
    Name posX = Name::Intern("IconsPosX");
    Name posY = Name::Intern("IconsPosY");
    Name infos = Name::Intern("IconsInfo");
};

// Interned on the first call and kept, so later frames reuse the same names.
const AnnotationVariables& Variables() {
    static const AnnotationVariables names;
    return names;
}

// The cosines of the two limits, computed once.
struct Limits {
    // Cosines fall as angles grow: projected is 0.5 and edge about 0.342, so a larger c means
    // nearer the axis.
    float projected = std::cos(HudIconList::kProjectedLimitDegrees * 3.14159265f / 180.0f);
    float edge = std::cos(HudIconList::kEdgeLimitDegrees * 3.14159265f / 180.0f);
};

const Limits& AngleLimits() {
    static const Limits limits;
    return limits;
}

// Both mappings put u = 0.5 at x = 640; a narrow display squeezes u from 0 to 1 into x from 160 to
// 1120.
vec2 ToStage(float u, float v) {
    const float x = Hud::IsWidescreenDisplay() ? u * Hud::kStageWidth : u * 960.0f + 160.0f;
    return vec2(x, v * Hud::kStageHeight);
}

// The body's vertical extent, when the transform is a physics body.
float BodyHeight(CoTransform& transform) {
    // A transform that is not itself a CoPhysics has height 0. Local bounds from y = -1 to 3 with
    // a y scale of 2 give 8.
    const CoPhysics* body = RTTICast<CoPhysics>(&transform);
    if (body == nullptr)
        return 0.0f;
    Box3 bounds;
    body->GetLocalAabb(bounds);
    const vec4* scale = body->GetScale();
    return (bounds.max.y - bounds.min.y) * (scale != nullptr ? scale->y : 1.0f);
}

}  // namespace

void HudIconList::AddIcon(Entity* entity, const Name& joint, const char* type, const char* state, const WString& info,
                          const vec3& offset, const char* nameSuffix) {
    HudIcon record;
    record.entity.Set(entity);
    record.joint = joint;
    record.type = String(type != nullptr ? type : "");
    record.state = String(state != nullptr ? state : "");
    record.info = info;
    record.offset = offset;
    record.nameSuffix = String(nameSuffix != nullptr ? nameSuffix : "");
    m_icons.PushBack(std::move(record));
}

vec2 HudIconList::ScreenPosition(Entity* entity, const Name& joint, const vec3& offset, const ScreenView& camera) {
    if (entity == nullptr)
        return vec2(0.0f, 0.0f);
    CoTransform* transform = entity->GetCoTransform();
    if (transform == nullptr)
        return ToStage(kOffStageU, 0.0f);
    vec3 position = transform->GetAbsPosition();
    position.y += BodyHeight(*transform);
    if (!joint.IsEmpty()) {
        CoSkeleton* skeleton = CoSkeleton::Of(entity);
        Skeleton* root = skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
        Transform jointTransform;
        // A found joint replaces the raised position altogether; a missing skeleton or joint
        // leaves it in use.
        if (root != nullptr && root->GetJointWorldTransform(joint, jointTransform))
            position = jointTransform.position + vec3(0.0f, kJointRaise, 0.0f);
    }
    position = position + quat::Rotate(offset, transform->GetAbsOrientation());

    vec3 direction = position - camera.position;
    const float length = direction.Length();
    // Avoids dividing by a near-zero length when the marker sits at the camera; c is then close to
    // 0, which selects the edge point.
    if (length >= kMinDirectionLength)
        direction = direction * (1.0f / length);
    const float c = vec3::Dot(camera.forward, direction);
    const Limits& limits = AngleLimits();

    vec2 projected(0.0f, 0.0f);
    // Points beside or behind the camera, where the perspective divide gives no usable place, are
    // never projected. The y axis flips: p.y = 1 becomes v = 0, the top.
    if (c > limits.edge) {
        const vec3 p = Matrix44::TransformProject(camera.viewProjection, position);
        projected = vec2((p.x + 1.0f) * 0.5f, 0.5f - p.y * 0.5f);
    }
    vec2 edge(0.0f, 0.0f);
    if (c < limits.projected) {
        // View-space height is dropped, so only the bearing around the camera counts. A flat
        // direction of (1, 0) gives about (2.28, 0.5).
        const vec3 v = camera.view.TransformPoint(position);
        vec2 flat(v.x, v.z);
        flat.Normalize();
        edge = vec2(flat.x * kEdgeAspect + 0.5f, flat.y + 0.5f);
    }
    vec2 point;
    if (c >= limits.projected) {
        point = projected;
    } else if (c <= limits.edge) {
        point = edge;
    } else {
        // Linear in the cosine, not the angle: t is 0 at 60 degrees and 1 at 70; c = 0.421 gives
        // about 0.5, an even mix.
        const float t = (limits.projected - c) / (limits.projected - limits.edge);
        point = projected * (1.0f - t) + edge * t;
    }
    return ToStage(point.x, point.y);
}

void HudIconList::PushToFlash(FlashMovieInstance* movie) {
    if (movie == nullptr)
        return;
    const AnnotationVariables& names = Variables();
    ScreenView camera;
    const bool placed = UiActiveCameraView(camera);
    int32_t n = 0;
    for (HudIcon& icon : m_icons) {
        Entity* entity = icon.entity.Get();
        if (!placed || entity == nullptr)
            continue;
        const String name = String::Format("%s%s", entity->GetName().CStr(), icon.nameSuffix.CStr());
        const vec2 at = ScreenPosition(entity, icon.joint, icon.offset, camera);
        OsLock lock(FlashLock());
        if (FlashVarHandle* handle = movie->GetVar(names.names))
            handle->SetString(std::string_view(name.CStr(), name.Length()), n);
        if (FlashVarHandle* handle = movie->GetVar(names.posX))
            handle->SetNumber(double(at.x), n);
        if (FlashVarHandle* handle = movie->GetVar(names.posY))
            handle->SetNumber(double(at.y), n);
        if (FlashVarHandle* handle = movie->GetVar(names.types))
            handle->SetString(std::string_view(icon.type.CStr(), icon.type.Length()), n);
        if (FlashVarHandle* handle = movie->GetVar(names.states))
            handle->SetString(std::string_view(icon.state.CStr(), icon.state.Length()), n);
        if (FlashVarHandle* handle = movie->GetVar(names.infos))
            handle->SetWString(std::u16string_view(icon.info.CStr(), icon.info.Length()), n);
        // Advances only for a written marker, so the elements stay dense: with the second of three
        // entities gone, elements 0 and 1 are filled and the count is 2.
        ++n;
    }
    movie->SetNumber(names.count, float(n));
}

}  // namespace Yx
