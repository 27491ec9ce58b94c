// The sample scene of the end-to-end frames, made from generated data only:
// a scene graph with its render thread on the device the graphics manager
// holds, the project's packed shaders, a ground, boxes and spheres of two
// materials, point lights on entities, sprites of a generated texture on
// the three screen layers and a line of screen text. The camera and the
// frame step are fixed and no wall clock enters a frame, so two runs draw
// the same frames. Used by the render_sample tool and the scene library's
// end-to-end tests.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "animation/rig.h"
#include "object/entity/domain.h"
#include "object/entity/entity_world.h"
#include "render/device/material.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/scene/scene_graph.h"

namespace Yx {
class Font;
}  // namespace Yx

namespace Yx::sample {

struct SampleSceneOptions {
    uint32_t width = 256;
    uint32_t height = 144;
    uint32_t pointLights = 1;
    uint32_t sprites = 1;
    // The ground and a dozen boxes and spheres of two materials.
    bool objects = true;
    // 0: the view from the front; 1: from the front left.
    uint32_t camera = 0;
    // A skinned bar on a rig of two joints, held in a fixed bent pose.
    bool skinnedMesh = true;
    // A projected light casting the striped texture over the front row.
    bool projectedLight = true;
    // Two decals: on the ground and on the first box.
    bool decals = true;
    // More boxes on a grid behind them, of both materials.
    uint32_t renderMeshes = 0;
    // A line of screen text in the bottom right corner, naming the frame,
    // measured on the main thread each frame (only where the graphics
    // manager has fonts: LoadSampleFonts).
    bool text = true;
    // A sea just over the ground, the rows standing out of it (the view
    // from the front looks over it to the horizon).
    bool ocean = false;
    // A box up in the right of the view whose faces are drawn with this
    // material (a video screen's); none without a valid reference.
    MaterialRef screenMaterial;
};

// Reads the packed shader files of shaderRoot ("<root>/Win/Shaders/…") into
// the graphics manager's library and names its programs. False when a file
// is missing or empty.
bool LoadPackedShaders(const std::string& shaderRoot);
// Gives the graphics manager (made with kDisplayDeviceOnly) fonts drawn from
// the glyph atlas the build bakes into dataRoot ("<root>/Data/Fonts/…").
// False when the atlas is missing or refused, or the manager has fonts.
bool LoadSampleFonts(const std::string& dataRoot);
// The line of screen text of the frame-th frame built (from 1).
std::string SampleTextLine(uint32_t frame);

// Needs the graphics manager (with its device and shaders) and the resource
// system; makes the scene graph, so it must outlive neither.
class SampleScene {
public:
    explicit SampleScene(const SampleSceneOptions& options);
    virtual ~SampleScene();
    SampleScene(const SampleScene&) = delete;
    SampleScene& operator=(const SampleScene&) = delete;

    bool Start() { return m_scene.StartRenderThread(); }
    void Stop() { m_scene.StopRenderThread(); }
    // One presented frame on the main thread, in lock-step: the previous
    // frame drawn first (so that every frame is drawn), then submission,
    // build and hand-off.
    void SubmitOne();
    // The submission, build and hand-off alone (no wait): for a caller that
    // takes the frame itself while no render thread runs.
    void BuildOne();
    // Runs frames frames and waits until the last is drawn.
    void Run(uint32_t frames);
    void WaitForDrawn(uint32_t frames) const;
    uint32_t Drawn() const { return m_drawn.load(); }

    SceneGraph& Graph() { return m_scene; }
    // The decals' material (loaded, with its texture); empty without decals.
    const MaterialRef& DecalMaterial() const { return m_decalMaterial; }
    const SampleSceneOptions& Options() const { return m_options; }

protected:
    // Each drawn frame, on the render thread, before the frame goes.
    virtual void OnFrameDrawn(const SceneFrame& frame, bool presented) {}

private:
    static void Drawn(const SceneFrame& frame, bool presented, void* context);

    // An entity with a render mesh of set at position; answers the mesh.
    CoRenderMesh* AddMesh(const char* name, const MeshSetRef& set, const vec3& position, float scale);

    // The material-list table and the residency tracker (which marks the
    // lists ready), made here when nobody has made them, and shut down last.
    struct MaterialTable {
        MaterialTable();
        ~MaterialTable();
        bool madeTable = false;
        bool madeResidency = false;
    };

    SampleSceneOptions m_options;
    MaterialTable m_materialTable;
    TextureRef m_sprite;
    TextureRef m_plain;
    MaterialRef m_materials[2];
    MeshSetRef m_boxes[2];
    MeshSetRef m_spheres[2];
    MaterialRef m_groundMaterial;
    MaterialRef m_decalMaterial;
    // The skinned bar's rig: it outlives the skeleton (the entities go in
    // the destructor's body).
    Rig m_rig;
    MeshSetRef m_skinned;
    MeshSetRef m_ground;
    MeshSetRef m_screen;
    OceanDataRef m_ocean;
    SceneGraph m_scene{RenderSettings()};
    SceneCamera m_camera;
    // The text's font (null without fonts): the scene's, given back at its end.
    Font* m_font = nullptr;
    EntityWorld m_world;
    Domain m_domain;
    uint32_t m_handed = 0;
    std::atomic<uint32_t> m_drawn{0};
};

}  // namespace Yx::sample
