/*
 * Holds one process-wide pair of shape callbacks, null until something installs them, so callers
 * must test each pointer before using it.
 */
#include "audio/components/sound_shape_queries.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {

SoundShapeQueries g_queries;

}  // namespace

SoundShapeQueries SetSoundShapeQueries(const SoundShapeQueries& queries) {
    const SoundShapeQueries previous = g_queries;
    g_queries = queries;
    return previous;
}
YX_SEAM("SetSoundShapeQueries.volumeBox", "audio/components", g_queries.volumeBox != nullptr);
YX_SEAM("SetSoundShapeQueries.splineSegments", "audio/components", g_queries.splineSegments != nullptr);

// Refers to the live slot, so a kept reference sees later installs.
const SoundShapeQueries& GetSoundShapeQueries() { return g_queries; }

}  // namespace Yx
