// The post chain that turns the scene colour into the back-buffer image:
// bloom over a downsample pyramid, depth of field and the edge filter,
// colour grading with the filmic tone curve, noise and vignette, FXAA, then
// the overlay texture and the letterbox bars. The choices and constants are
// plain functions (tested without a device); the draw is
// SceneFrame::DrawPostProcess.
//
// Threading: render thread, except the choice and constant helpers, which
// are pure.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/vec4.h"

namespace Yx {

class PostSettings;
class RenderContext;
class RenderTargetSet;
struct FrameSettings;
struct RenderSwitches;
struct SceneFrame;

// The switch state the composite is chosen from.
struct PostChoiceInput {
    bool postProcessing = true;  // switch 120
    bool bloom = true;           // switch 121 on a hardware device
    bool depthOfField = false;   // 123
    bool fxaa = false;           // 126
    bool colourGrading = false;  // 127
    bool copyOnly = false;       // 128
    bool alphaView = false;      // 129
    bool depthOfFieldView = false;  // 130, unless 125 suppresses it
    bool noise = false;          // PostNoiseIntensity above 1e-5
};

// What the composite does.
struct PostChoice {
    // The program that writes the composite (a ShaderIds value).
    uint32_t program = 0;
    bool drawsBloom = false;
    // With FXAA the combine writes the normal target and ImageFXAAFilter
    // follows.
    bool fxaaFilter = false;
};

PostChoiceInput PostChoiceFromSwitches(const RenderSwitches& switches, float noiseIntensity, bool hardwareDevice);
PostChoice ChoosePostProgram(const PostChoiceInput& input);

// Noise draws only above this intensity.
inline constexpr float kPostNoiseThreshold = 1e-5f;

// The colour-control matrix (row vectors, applied left to right): the
// luminance-preserving saturation, contrast about 0.5, then the brightness
// translation.
Matrix44 ColourControlMatrix(float saturation, float contrast, float brightness);

// The post constants of a frame: exposure is view A's exposure value, fade
// the screen's fade level with whether it heads to black, (width, height)
// the render-target size, noise the two random offsets in [0, 1).
struct PostConstantInput {
    float exposure = 1.0f;
    float fadeAmount = 0.0f;
    bool fadeOn = false;
    uint32_t width = 1;
    uint32_t height = 1;
    float noise[2] = {0.0f, 0.0f};
};
void SetPostConstants(RenderContext& context, const PostSettings& post, const PostConstantInput& input);

// The letterbox bar's height as a share of the back buffer: 0 at aspect
// 1.76 and wider.
float LetterboxBar(uint32_t width, uint32_t height);

// Where the bloom's glow list is drawn from (the frame's glow sources). Set
// by the frame passes; unset, the bloom has no glow sources. Answers the
// previous drawer.
using GlowSourceDrawer = void (*)(SceneFrame& frame, RenderContext& context);
GlowSourceDrawer SetGlowSourceDrawer(GlowSourceDrawer drawer);

}  // namespace Yx
