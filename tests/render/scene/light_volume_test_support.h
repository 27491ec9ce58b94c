// The light volumes' device geometry for the deferred-light tests: the unit
// box of the projected-light volume (positions with the far-face flag, as
// the scene graph makes it) in a vertex and an index buffer of a test's
// graphics manager, released with the record.
#pragma once
#include <gtest/gtest.h>

#include "core/memory_tag.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/builtin_meshes.h"
#include "render/scene/frame_services.h"
#include "render/scene/scene_graph.h"

namespace Yx::test {

struct LightVolumeGeometry {
    explicit LightVolumeGeometry(GraphicsManager& graphics) : manager(&graphics) {
        ProjectedLightVolumeGeometry box;
        BuildProjectedLightVolume(box);
        EXPECT_TRUE(MakeLightVolumeBuffers(graphics, box, vertices, indexBuffer, buffers));
    }
    ~LightVolumeGeometry() {
        manager->ReleaseVertexBuffer(vertices);
        manager->ReleaseIndexBuffer(indexBuffer);
        manager->FreePendingBuffers();
        manager->FreePendingBuffers();
    }
    LightVolumeGeometry(const LightVolumeGeometry&) = delete;
    LightVolumeGeometry& operator=(const LightVolumeGeometry&) = delete;

    GraphicsManager* manager;
    VertexBufferRecord* vertices = nullptr;
    IndexBufferRecord* indexBuffer = nullptr;
    LightVolumeBuffers buffers;
};

}  // namespace Yx::test
