// RenderContext: what a drawing thread draws through. Draw code writes
// wanted values (shader variables into the program binding's constant slots,
// render states into the state cache's wanted block); right before each draw
// the program binding commits, then the state cache, so only changed state
// reaches the device, which is never read back. The context also holds the
// bound targets with the viewport and screen size they give, the stored
// projection with its depth offset, the permutation inputs (the mirror of
// the variables the permutation choice reads) and the screen-quad geometry.
//
// A default-made context has no device: it keeps only whether the cached
// device state is still trusted (the user interface's kit draws through one).
//
// Ownership: the graphics manager makes one per drawing thread (or the
// drawing code owns one). Used by that thread only.
#pragma once
#include <cstdint>
#include <memory>

#include "render/device/device_state_cache.h"
#include "render/device/permutation_inputs.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/device/texture.h"

namespace Yx {

namespace gfx {
class Device;
class Surface;
}  // namespace gfx

class IndexBufferRecord;
class GraphicsManager;
class ShaderLibrary;
class ShaderProgramTable;
class Texture;
class TextureInternal;
class UberShader;
class UberShaderTable;
class VertexBufferRecord;
class VertexDeclarationRecord;
struct ShaderSlot;

// Cull words draw code writes (the device's values).
inline constexpr uint32_t kCullNone = 1;
inline constexpr uint32_t kCullClockwise = 2;
inline constexpr uint32_t kCullCounterClockwise = 3;

// The context's copies of the graphics manager's default textures, by index.
enum DefaultTextureIndex : uint32_t {
    kDefaultTextureWhite,
    kDefaultTextureBlack,
    kDefaultTextureGray,
    kDefaultTextureGrid,
    kDefaultTextureNormal,
    kDefaultTextureNoise,
    kDefaultTextureCount
};

// The lighting terms the scene frame fills and material binding reads.
struct SceneLightingTerms {
    float sunDiffuse[3] = {1, 1, 1};
    float sunSpecular[3] = {1, 1, 1};
    float skyDiffuse[3] = {1, 1, 1};
    // By a material's roughness exponent; factor 0 also scales the sun's
    // diffuse colour.
    float sunFactors[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // The first scales the sky colour.
    float skyFactors[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    TextureRef environmentCube;
    float environmentColour[3] = {1, 1, 1};
    float spareColour[3] = {1, 1, 1};
    float ownEnvironmentColour[3] = {1, 1, 1};
    float rimColour[3] = {1, 1, 1};
    float rimWidth = 1.0f;
    // The light from above that top-down lit particles mix in.
    float topDownColour[3] = {1, 1, 1};
};

// The unit box's geometry (the manager's box model; null until it loads).
struct UnitBoxGeometry {
    const VertexDeclarationRecord* declaration = nullptr;
    const VertexBufferRecord* vertices = nullptr;
    const IndexBufferRecord* indices = nullptr;
};

class RenderContext {
public:
    RenderContext();
    // device and library may be null (nothing is sent, no slots); programs
    // (may be null) maps shader ids to program numbers of library.
    RenderContext(gfx::Device* device, ShaderLibrary* library, const ShaderProgramTable* programs);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Forgets every cached render state and sampler, so the next draw sends
    // them all.
    void InvalidateStates();
    // The next draw has sent the states.
    void MarkStatesSent() { m_statesKnown = true; }
    bool StatesKnown() const { return m_statesKnown; }
    uint64_t Invalidations() const { return m_invalidations; }

    DeviceStateCache& Cache() { return *m_cache; }
    ShaderBinding* Binding() const { return m_cache->Binding(); }
    gfx::Device* Device() const { return m_cache->Device(); }

    // Shader variables (slot numbers of ShaderVars). None talks to the
    // device; a variable the library lacks keeps nothing, but a mirroring
    // setter still writes the mirror.
    void SetShaderBool(uint32_t var, bool value);
    void SetShaderFloat(uint32_t var, float value);
    void SetShaderInt(uint32_t var, int32_t value);
    void SetShaderIntCached(uint32_t var, int32_t value);
    void SetShaderFloatFlushed(uint32_t var, float value);
    void SetShaderVector2(uint32_t var, float x, float y);
    void SetLuminanceMaskFloats(float x, float y);
    void SetShaderVector3Raw(uint32_t var, const float* xyz);
    void SetShaderVector3(uint32_t var, const float* xyz);
    void SetShaderVector4(uint32_t var, const float* xyzw);
    void SetShaderVector4Flushed(uint32_t var, const float* xyzw);
    // registerCount registers of four words from data; a slot with fewer
    // registers takes its first ones, one with more keeps the rest.
    void SetShaderConstants(uint32_t var, const void* data, uint32_t registerCount);
    // For g_mCamWorldToProject the matrix becomes the stored projection and
    // its product with the depth offset's translation is uploaded.
    void SetShaderMatrix(uint32_t var, const float* matrix, uint32_t registerCount = 4);
    // Only for texture variables; null empties. The slot, or null when the
    // library lacks the variable.
    ShaderSlot* SetShaderTexture(uint32_t var, const Texture* texture);
    // g_avSkinningMatrices: position i gets joint indices[i] (three
    // registers, 12 floats each) or identity rows for an index at or past
    // jointCount. Positions past the slot's capacity are not written. Null
    // indices: position i gets joint i, for the first jointCount positions
    // that fit (length is then ignored).
    void SetSkinningMatrices(const float* joints, uint32_t jointCount, const uint16_t* indices, uint32_t length);
    void SetDepthOffset(float offset);
    float DepthOffset() const { return m_depthOffset; }
    const float* StoredProjection() const { return m_projection; }

    const PermutationInputs& Inputs() const { return m_inputs; }
    PermutationMemo& Memo() { return m_memo; }
    PermutationDefaults& Defaults() { return m_defaults; }
    // This context's permutation instance of a built-in shader (null: none).
    void SetPermutationInstance(uint32_t shaderId, const UberShader* instance);
    const UberShader* PermutationInstance(uint32_t shaderId) const {
        return shaderId < kBuiltInShaderCount ? m_permutations[shaderId] : nullptr;
    }
    // Builds the context's own permutation set (the built-in uber shaders
    // with masks completed for displayFlags) and points every instance at
    // it: the caches are enumerated from the program table, or copied from
    // first's set when first has one.
    void BuildPermutationSet(uint32_t displayFlags, const RenderContext* first);
    const UberShaderTable* PermutationSet() const { return m_permutationSet.get(); }

    // The screen quad's buffers are made through manager's buffer lists and
    // go through its release lists; without one the context owns them. Set
    // before the quad is first made.
    void SetBufferOwner(GraphicsManager* manager) { m_bufferOwner = manager; }
    // Makes the screen-quad geometry now (it is made on first use anyway).
    bool CreateScreenQuadGeometry() { return MakeScreenQuad(); }
    void ReleaseScreenQuadGeometry();

    // Targets: colour targets 0-3 (null unbinds 1-3; a null target 0 is
    // recorded but the device keeps its target 0) and the depth target.
    void SetRenderTargets(Texture* const* colour, Texture* depth, bool force);
    void SetRenderTarget(Texture* colour, Texture* depth, bool force);
    // Binds the graphics manager's back-buffer colour and depth targets;
    // without its record (a device-only manager) the device's own back
    // buffer alone, which naming no target would not bind again.
    void SetBackBufferTarget();
    Texture* ColourTarget(uint32_t index) const { return m_colour[index]; }
    Texture* DepthTarget() const { return m_depth; }
    uint32_t ColourTargetCount() const { return m_colourCount; }
    // Copies colour target 0 into a level (and cube face) of destination.
    bool CopyTargetToTexture(uint32_t level, uint32_t face, Texture& destination);

    // Geometry and draws.
    // byteOffset: where stream 0 starts in vertices (a multiple of its
    // stride).
    void SetGeometry(const VertexBufferRecord& vertices, const VertexDeclarationRecord& declaration,
                     const IndexBufferRecord* indices, uint32_t byteOffset = 0);
    // kind: the index buffer's primitive kind (0-4), indexCount its indices.
    // No draw for a count below one primitive or a kind above 4; a range past
    // the bound index buffer is refused and counted.
    void DrawIndexed(int32_t kind, uint32_t indexCount, uint32_t startIndex, uint32_t vertexCount);
    // primitiveCount primitives of a kind (0-4) over the bound streams'
    // vertices from startVertex, without indices; none (counted) for a kind
    // above 4 or no primitive.
    void DrawPrimitive(int32_t kind, uint32_t startVertex, uint32_t primitiveCount);
    // The index count of each instance-data buffer's vertices; see the
    // stream frequencies in the implementation.
    void DrawInstanced(const VertexDeclarationRecord& declaration, const VertexBufferRecord* const* buffers,
                       uint32_t bufferCount, const IndexBufferRecord& indices, const VertexBufferRecord& perInstance,
                       uint32_t firstInstance, uint32_t lastInstance);
    uint64_t RefusedDraws() const { return m_refusedDraws; }
    // Mesh subsets left undrawn because their data did not fit (a material
    // index past the list, an instance range past its buffer).
    uint64_t skippedSubsets = 0;
    // Material bindings (colour and depth forms) made.
    uint64_t materialBindings = 0;

    // Program choice.
    void RequestShader(const ShaderId* shader) { m_requested = shader; }
    void SelectShader(const ShaderId* shader);
    void BindShader();
    uint32_t ProgramIndex() const { return m_programIndex; }
    bool ProgramBound() const { return m_programBound; }
    // Draws under a program bound ahead (shadow and light passes) keep it.
    void SetProgramBound(bool bound) { m_programBound = bound; }

    // Wanted render states.
    void SetBlendMode(int32_t mode);
    void SetStencilMode(int32_t mode, uint8_t reference);
    void SetDepthFunction(bool greater);
    void SetCull(uint32_t cullWord) { m_cache->Wanted().words[kRSW_CullMode] = cullWord; }
    // Drops texture from the binding and every pixel and vertex sampler.
    void UnbindTexture(const Texture& texture);
    // The start of a frame (the graphics manager's BeginFrame).
    void BeginFrame();

    // Screen-space passes over the context's quad geometry (made on first
    // use). Rectangles are normalized {left, top, right, bottom} (null: the
    // whole texture); colour is four floats (null: zeros).
    // Binds destination when it is not already bound, sets the pixel
    // rectangles and pixel-to-texel sizes and binds the quad.
    void SetupScreenQuad(Texture* destination, const Texture& source, const float* sourceRect,
                         const float* destinationRect, const float* colour);
    // destination null: the back buffer (backWidth x backHeight).
    void SetupScreenQuadTwoSources(Texture* destination, const Texture& sourceA, const Texture& sourceB,
                                   const float* sourceRect);
    // Commits and draws the quad as a strip of two triangles.
    void DrawQuad();
    // Nothing (false) for a null source: no target, shader or texture changes.
    bool DrawScreenQuad(Texture* destination, const Texture* source, const ShaderId* shader, const float* sourceRect,
                        const float* destinationRect, const float* colour);
    bool DrawScreenQuadTwoSources(Texture* destination, const Texture* sourceA, const Texture* sourceB,
                                  const ShaderId* shader, const float* sourceRect);
    bool ScreenQuadActive() const { return m_screenQuadActive; }
    // The back buffer's size for passes into a null destination.
    uint32_t backWidth = 0;
    uint32_t backHeight = 0;
    // Draws the graphics manager's sky-box mesh (when it has one) into the
    // bound colour target, viewed from the cube's centre through face (0-5,
    // the device's face order), and copies the target into that face and
    // level of cube.
    void RenderCubeMapFace(Texture& cube, uint32_t level, uint32_t face);
    // Scratch targets by size for the cube mip chain (the graphics
    // manager's sized-target cache); null until set.
    using SizedTargetFn = Texture* (*)(void* owner, const Texture& texture, uint32_t level);
    void SetSizedTargetSource(SizedTargetFn fn, void* owner) {
        m_sizedTarget = fn;
        m_sizedTargetOwner = owner;
    }
    // Renders every face of every level of target into its sized target.
    bool RenderCubeMipChain(Texture& target);
    // Four cube sources (null entries allowed) with colours (four floats
    // each) and rotations (4x4 each) blended into target's mip chain.
    bool BlendCubeMaps(const Texture* const* sources, const float* colours, const float* rotations, Texture& target);

    // The context's mode value: at 101 neither the sky nor the ocean draws.
    // Nothing sets it yet; 0 by default.
    int32_t modeValue = 0;
    bool depthPrepass = true;
    // The ocean's rotating depth-level index and how many depth levels the
    // ocean keeps (the ocean sets it; with 1 the index stays at 1).
    int32_t oceanLevel = 0;
    int32_t oceanDepthLevels = 1;
    uint32_t passMask = 0xFFFFFFFFu;
    const ShaderId* shaderOverride = nullptr;
    const void* currentMaterial = nullptr;
    float worldToCamWorld[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    SceneLightingTerms lighting;
    float fogColour[3] = {0, 0, 0};
    float fogSunColourDelta[3] = {0, 0, 0};
    // Copied from the graphics manager when the context is made (null where
    // the manager has none).
    Texture* defaultTextures[kDefaultTextureCount] = {};
    // Copies the six textures (in DefaultTextureIndex order; null entries
    // allowed) and points the permutation defaults at them.
    void SetDefaultTextures(Texture* const* textures);
    UnitBoxGeometry unitBox;

private:
    struct ScreenQuad;
    ShaderSlot* SlotOf(uint32_t var) const;
    void StoreWords(uint32_t var, const void* words, uint32_t count);
    void MirrorFloats(uint32_t var, const float* values, uint32_t count, bool flush);
    void UploadProjection();
    void UpdateScreenSize();
    bool MakeScreenQuad();
    // rectVar gets the pixel rectangle of normalized (null: whole) over a
    // width x height texture, texelVar its pixel-to-texel size.
    void SetPixelRect(uint32_t rectVar, uint32_t texelVar, float width, float height, const float* normalized);

    std::unique_ptr<DeviceStateCache> m_cache;
    const ShaderProgramTable* m_programs = nullptr;
    bool m_statesKnown = false;
    uint64_t m_invalidations = 0;
    float m_depthOffset = 0.0f;
    float m_projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool m_programBound = false;
    const ShaderId* m_requested = nullptr;
    uint32_t m_programIndex = 0;
    PermutationInputs m_inputs;
    PermutationMemo m_memo;
    PermutationDefaults m_defaults;
    const UberShader* m_permutations[kBuiltInShaderCount] = {};
    Texture* m_colour[4] = {};
    Texture* m_depth = nullptr;
    uint32_t m_colourCount = 0;
    const VertexDeclarationRecord* m_declaration = nullptr;
    const IndexBufferRecord* m_indices = nullptr;
    uint64_t m_refusedDraws = 0;
    bool m_skinningReported = false;
    bool m_screenQuadActive = false;
    SizedTargetFn m_sizedTarget = nullptr;
    void* m_sizedTargetOwner = nullptr;
    std::unique_ptr<ScreenQuad> m_quad;
    GraphicsManager* m_bufferOwner = nullptr;
    std::unique_ptr<UberShaderTable> m_permutationSet;
};

}  // namespace Yx
