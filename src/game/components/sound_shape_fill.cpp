// Fills the sound components' shape queries: trigger volumes and splines
// sit above the audio, so the emitters read them through this slot.
#include "audio/components/sound_shape_queries.h"
#include "game/components/co_spline.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {

namespace {

bool SoundVolumeBox(const Component& component, vec3& min, vec3& max) {
    const CoTriggerVolume* volume = dynamic_cast<const CoTriggerVolume*>(&component);
    if (volume == nullptr)
        return false;
    const Box3 bounds = volume->GetBounds();
    min = bounds.min;
    max = bounds.max;
    return true;
}

bool SoundSplineSegments(const Component& component, Array<SoundPathSegment>& out) {
    const CoSpline* spline = dynamic_cast<const CoSpline*>(&component);
    if (spline == nullptr)
        return false;
    out.Clear();
    for (const CoSpline::Segment& segment : spline->Segments())
        out.PushBack(SoundPathSegment{segment.start, segment.end, segment.startTangent, segment.endTangent});
    return true;
}

[[maybe_unused]] const bool g_soundShapesInstalled = [] {
    SetSoundShapeQueries(SoundShapeQueries{&SoundVolumeBox, &SoundSplineSegments});
    return true;
}();

}  // namespace

}  // namespace Yx
