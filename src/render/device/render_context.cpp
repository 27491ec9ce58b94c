/*
 * Collects the shader values, textures, geometry, render targets and fixed states of one drawing
 * context and brings them to the device. Shader setters write into the slots of the program
 * binding and mark what changed, and some also copy the value into the permutation inputs, from
 * which BindShader picks the program. Blend, stencil and depth setters edit the words the state
 * cache wants. A draw commits the binding, then the cache, and then calls the device, so values
 * that steer the permutation must be set before BindShader, and BindShader must come before the
 * draw. Targets, viewport and vertex streams go to the device at once.
 */
#include "render/device/render_context.h"

#include "render/device/render_context_screen.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "core/assert.h"
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_resource.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/render_enums.h"
#include "render/device/shader_binding.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture.h"
#include "render/device/uber_shader.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_declaration.h"

namespace Yx {

namespace {

// Byte offset of each mirror place in the permutation inputs.
#define YX_MIRROR_SKIP(name)
#define YX_MIRROR_OFFSET(name, components) offsetof(PermutationInputs, name),
// Unmirrored variables expand to nothing, so the entries follow the order of the mirrored ones in
// YX_SHADER_VARS, and mirrorPlace must count in that same order. A mirrored variable without a
// member of its name in PermutationInputs fails to compile.
constexpr size_t kMirrorOffset[kMirroredShaderVarCount] = {YX_SHADER_VARS(YX_MIRROR_SKIP, YX_MIRROR_OFFSET)};
#undef YX_MIRROR_SKIP
#undef YX_MIRROR_OFFSET

// The variable must be in range, as it is looked up unchecked. Null means the variable has no
// mirror. The result is untyped, so callers compare the variable's kind before they cast it.
void* MirrorOf(PermutationInputs& inputs, uint32_t var) {
    const int8_t place = ShaderVars::Get(var).mirrorPlace;
    return place < 0 ? nullptr : reinterpret_cast<uint8_t*>(&inputs) + kMirrorOffset[place];
}

// The flushed mirror keeps the permutation choice from flickering on tiny
// values; the uploaded value is never flushed.
float Flushed(float value) { return std::fabs(value) >= 0.001f ? value : 0.0f; }

// The float's bits unchanged: 1.0f gives 0x3F800000.
uint32_t WordOf(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// Stands for "no face given": a cube texture then uses face 0, and a plain texture ignores the
// face anyway.
constexpr uint32_t kNoFace = 0xFFFFFFFFu;

// A target's surface with one reference for the caller, or null.
gfx::Surface* SurfaceOf(const Texture* target, uint32_t level = 0, uint32_t face = kNoFace) {
    if (target == nullptr || target->internal == nullptr)
        return nullptr;
    // A target that is itself a surface has no levels or faces to pick from, so both arguments are
    // ignored. The reference added here lets callers release the result the same way on both
    // paths.
    if (gfx::Surface* surface = target->internal->AsSurface()) {
        surface->AddRef();
        return surface;
    }
    gfx::BaseTexture* texture = target->internal->AsTexture();
    gfx::Surface* out = nullptr;
    if (texture == nullptr)
        return nullptr;
    if (texture->Kind() == gfx::ResourceKind::kTexture)
        static_cast<gfx::Texture*>(texture)->GetSurfaceLevel(level, &out);
    else if (texture->Kind() == gfx::ResourceKind::kCubeTexture)
        static_cast<gfx::CubeTexture*>(texture)->GetCubeMapSurface(gfx::CubeFace(face == kNoFace ? 0 : face), level,
                                                                   &out);
    return out;
}

// Indexed by the primitive kind, so the order must follow the kPrimitive values, and a kind
// outside 0 to 4 has to be refused before the lookup.
constexpr gfx::PrimitiveType kPrimitiveTypes[5] = {gfx::PrimitiveType::kLineList, gfx::PrimitiveType::kLineStrip,
                                                   gfx::PrimitiveType::kTriangleList,
                                                   gfx::PrimitiveType::kTriangleStrip, gfx::PrimitiveType::kTriangleFan};

// Primitives of n indices of a kind; 0 (no draw) for a kind above 4 or too
// few indices for one primitive.
uint32_t PrimitiveCount(int32_t kind, uint32_t n) {
    // Leftover indices are dropped: 7 indices make 2 triangles as a list and 5 as a strip or fan.
    // The tests against 2 and 3 keep the unsigned subtraction from wrapping.
    switch (kind) {
    case kPrimitiveLineList:
        return n / 2;
    case kPrimitiveLineStrip:
        return n >= 2 ? n - 1 : 0;
    case kPrimitiveTriangleList:
        return n / 3;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan:
        return n >= 3 ? n - 2 : 0;
    default:
        return 0;
    }
}

// Indices a draw of count primitives of a kind reads.
uint32_t IndicesOf(int32_t kind, uint32_t count) {
    // The inverse of PrimitiveCount without the leftovers: 2 listed triangles read 6 indices, and
    // 5 triangles of a strip or fan read 7. The default case serves strips and fans; DrawIndexed
    // has already turned away unknown kinds, whose primitive count is 0.
    switch (kind) {
    case kPrimitiveLineList:
        return count * 2;
    case kPrimitiveLineStrip:
        return count + 1;
    case kPrimitiveTriangleList:
        return count * 3;
    default:
        return count + 2;
    }
}

}  // namespace

// The cache is made even without a device, so the state setters can use m_cache without a null
// check.
RenderContext::RenderContext() : m_cache(std::make_unique<DeviceStateCache>(nullptr, nullptr)) {}

RenderContext::RenderContext(gfx::Device* device, ShaderLibrary* library, const ShaderProgramTable* programs)
    : m_cache(std::make_unique<DeviceStateCache>(device, library)), m_programs(programs) {}

RenderContext::~RenderContext() { ReleaseScreenQuadGeometry(); }

// The counter rises with each call, so a holder of an earlier value can tell that the states were
// forgotten since.
void RenderContext::InvalidateStates() {
    m_statesKnown = false;
    ++m_invalidations;
    m_cache->Invalidate();
}

// Null for an absent binding or a variable out of range. The setters lean on this as their range
// check, so it must stay ahead of the call to Slot.
ShaderSlot* RenderContext::SlotOf(uint32_t var) const {
    ShaderBinding* binding = Binding();
    return binding != nullptr && var < kShaderVarCount ? &binding->Slot(var) : nullptr;
}

// Change marks from word differences: any nonzero difference leaves a
// nonzero low half after the fold. The words arrive as floats or integers
// and live in a byte array, so each is copied, never read through a
// pointer of another type: the optimiser may drop stores it believes a
// differently typed read cannot see.
void RenderContext::StoreWords(uint32_t var, const void* words, uint32_t count) {
    ShaderSlot* slot = SlotOf(var);
    if (slot == nullptr || slot->registers == nullptr)
        return;
    // Each register holds four words, so a one-register slot takes at most 4 words however many
    // are passed; the rest are ignored.
    count = std::min(count, uint32_t(slot->registerCount) * 4);
    const auto* in = static_cast<const uint8_t*>(words);
    uint8_t* stored = slot->registers;
    uint32_t d = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word, old;
        std::memcpy(&word, in + i * 4, 4);
        std::memcpy(&old, stored + i * 4, 4);
        // The old word must be read before it is overwritten. The difference is zero exactly when
        // the bits are equal, so 0.0 against -0.0 counts as a change.
        d |= word - old;
        std::memcpy(stored + i * 4, &word, 4);
    }
    // Going from 1.0f to 2.0f gives 0x40000000 - 0x3F800000 = 0x00800000, whose low half is zero.
    // The fold brings down 0x0080, so the 16-bit marks see the change.
    d |= d >> 16;
    slot->vertexMark |= uint16_t(d);
    slot->pixelMark |= uint16_t(d);
}

void RenderContext::MirrorFloats(uint32_t var, const float* values, uint32_t count, bool flush) {
    // Only a float variable's mirror is a float member; another kind's is
    // an integer, a bool or a pointer and must not be written as floats.
    if (ShaderVars::Get(var).kind != ShaderVarKind::kFloat)
        return;
    auto* mirror = static_cast<float*>(MirrorOf(m_inputs, var));
    if (mirror == nullptr)
        return;
    // The mirror member may be narrower than the value: three floats set on a variable mirrored
    // with two components write two, and the next member stays whole.
    count = std::min<uint32_t>(count, ShaderVars::Get(var).mirrorComponents);
    // Flushing turns 0.0005 into 0.0 and also -0.0 into 0.0, which matters because the permutation
    // choice compares bit patterns.
    for (uint32_t i = 0; i < count; ++i)
        mirror[i] = flush ? Flushed(values[i]) : values[i];
}

void RenderContext::SetShaderBool(uint32_t var, bool value) {
    if (var < kShaderVarCount && ShaderVars::Get(var).kind == ShaderVarKind::kBool) {
        // The mirror is written before the slot is looked up, so the permutation choice sees the
        // value even while no binding holds a slot for it.
        if (auto* mirror = static_cast<bool*>(MirrorOf(m_inputs, var)))
            *mirror = value;
    }
    ShaderSlot* slot = SlotOf(var);
    if (slot == nullptr)
        return;
    // The slot's kind, not the variable's, decides how the value is stored: a bool slot is marked
    // when the value differs, a float slot gets 1.0 or 0.0, and a slot of another kind is left
    // alone.
    if (slot->kind == uint8_t(ShaderParameterKind::kBool)) {
        if (slot->boolValue != uint32_t(value)) {
            slot->boolValue = value;
            slot->vertexMark |= 1;
            slot->pixelMark |= 1;
        }
    } else if (slot->kind == uint8_t(ShaderParameterKind::kFloat)) {
        SetShaderFloat(var, value ? 1.0f : 0.0f);
    }
}

// Writes the first component of the register and leaves the other three as they were. The
// permutation inputs are not touched.
void RenderContext::SetShaderFloat(uint32_t var, float value) {
    const uint32_t word = WordOf(value);
    StoreWords(var, &word, 1);
}

void RenderContext::SetShaderInt(uint32_t var, int32_t value) {
    // Integer registers take the integer; float registers its conversion.
    ShaderSlot* slot = SlotOf(var);
    // A missing slot takes the other branch, where StoreWords finds no slot and returns.
    if (slot != nullptr && slot->kind == uint8_t(ShaderParameterKind::kInt)) {
        const uint32_t word = uint32_t(value);
        StoreWords(var, &word, 1);
    } else {
        SetShaderFloat(var, float(value));
    }
}

// For integers that take part in the permutation choice; SetShaderInt alone would leave the mirror
// at its old value.
void RenderContext::SetShaderIntCached(uint32_t var, int32_t value) {
    SetShaderInt(var, value);
    // Only an integer variable's mirror is an int32_t member.
    if (var < kShaderVarCount && ShaderVars::Get(var).kind == ShaderVarKind::kInt)
        if (auto* mirror = static_cast<int32_t*>(MirrorOf(m_inputs, var)))
            *mirror = value;
}

void RenderContext::SetShaderFloatFlushed(uint32_t var, float value) {
    SetShaderFloat(var, value);
    // The range is checked here because MirrorFloats looks the variable up before anything else,
    // while SetShaderFloat copes with a bad index by itself.
    if (var < kShaderVarCount)
        MirrorFloats(var, &value, 1, true);
}

void RenderContext::SetShaderVector2(uint32_t var, float x, float y) {
    const uint32_t words[2] = {WordOf(x), WordOf(y)};
    StoreWords(var, words, 2);
}

// SetShaderVector2 doesn't mirror, so this variable has its own setter that feeds the permutation
// inputs too.
void RenderContext::SetLuminanceMaskFloats(float x, float y) {
    SetShaderVector2(ShaderVars::g_vLuminanceMaskFloats, x, y);
    const float values[2] = {x, y};
    MirrorFloats(ShaderVars::g_vLuminanceMaskFloats, values, 2, true);
}

// Leaves the mirror alone, so a change made here doesn't move the permutation choice. The
// register's fourth component keeps its value.
void RenderContext::SetShaderVector3Raw(uint32_t var, const float* xyz) {
    StoreWords(var, xyz, 3);
}

void RenderContext::SetShaderVector3(uint32_t var, const float* xyz) {
    SetShaderVector3Raw(var, xyz);
    if (var < kShaderVarCount)
        MirrorFloats(var, xyz, 3, true);
}

void RenderContext::SetShaderVector4(uint32_t var, const float* xyzw) {
    StoreWords(var, xyzw, 4);
}

// The mirroring counterpart of SetShaderVector4; a value that should steer the permutation has to
// come through here.
void RenderContext::SetShaderVector4Flushed(uint32_t var, const float* xyzw) {
    SetShaderVector4(var, xyzw);
    if (var < kShaderVarCount)
        MirrorFloats(var, xyzw, 4, true);
}

// The data must hold 16 bytes for each register asked for, up to the number the slot has.
void RenderContext::SetShaderConstants(uint32_t var, const void* data, uint32_t registerCount) {
    StoreWords(var, data, registerCount * 4);
}

void RenderContext::UploadProjection() {
    // The translation by the depth offset along z adds offset times w to z:
    // column 2 of the product gains column 3 times the offset.
    float product[16];
    // The offset is applied to a copy. m_projection stays without it, so repeated offset changes
    // replace one another and don't add up.
    std::memcpy(product, m_projection, sizeof(product));
    // With a column 2 of 5, a column 3 of 2 and an offset of 0.1, the row's column 2 becomes 5.2.
    for (uint32_t row = 0; row < 4; ++row)
        product[row * 4 + 2] += product[row * 4 + 3] * m_depthOffset;
    SetShaderConstants(ShaderVars::g_mCamWorldToProject, product, 4);
}

void RenderContext::SetShaderMatrix(uint32_t var, const float* matrix, uint32_t registerCount) {
    // This variable ignores registerCount: all 16 floats are read, kept for later offset changes
    // and uploaded with the current offset.
    if (var == ShaderVars::g_mCamWorldToProject) {
        std::memcpy(m_projection, matrix, sizeof(m_projection));
        UploadProjection();
        return;
    }
    SetShaderConstants(var, matrix, registerCount);
}

void RenderContext::SetDepthOffset(float offset) {
    if (offset == m_depthOffset)
        return;
    // Stored before the upload, which reads it. A projection set later picks up the same offset,
    // so the two may be set in either order.
    m_depthOffset = offset;
    UploadProjection();
}

ShaderSlot* RenderContext::SetShaderTexture(uint32_t var, const Texture* texture) {
    // A texture without an internal object is treated like no texture at all.
    const TextureInternal* internal = texture != nullptr ? texture->internal : nullptr;
    if (var < kShaderVarCount && ShaderVars::Get(var).kind == ShaderVarKind::kTexture)
        if (auto* mirror = static_cast<const TextureInternal**>(MirrorOf(m_inputs, var)))
            *mirror = internal;
    // The mirror above is already updated when this returns null for a missing slot or one that
    // isn't a texture, so null doesn't mean the call had no effect.
    ShaderSlot* slot = SlotOf(var);
    if (slot == nullptr || slot->kind != uint8_t(ShaderParameterKind::kTexture))
        return nullptr;
    if (slot->texture != internal) {
        slot->texture = internal;
        slot->vertexMark |= 1;
        slot->pixelMark |= 1;
    }
    return slot;
}

// Each matrix is 12 floats, three rows of four, and fills three registers. With indices, output
// matrix i is joint indices[i]; without them the joints are copied in order and length is ignored.
void RenderContext::SetSkinningMatrices(const float* joints, uint32_t jointCount, const uint16_t* indices,
                                        uint32_t length) {
    ShaderSlot* slot = SlotOf(ShaderVars::g_avSkinningMatrices);
    if (slot == nullptr || slot->registers == nullptr)
        return;
    // Rounded down to whole matrices: 10 registers hold 3.
    const uint32_t capacity = slot->registerCount / 3u;
    if (indices == nullptr)
        length = std::min(jointCount, capacity);
    // Without indices the length was clamped just above, so this can trip only for an index list.
    // The assert fires once per context, while the clamp applies on each call.
    if (length > capacity) {
        if (!m_skinningReported) {
            m_skinningReported = true;
            YX_ASSERT_MSG(length <= capacity, "more skinning matrices than the shader holds");
        }
        length = capacity;
    }
    static constexpr float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Marked without comparing the old contents, so each call counts as a change.
    slot->vertexMark |= 1;
    slot->pixelMark |= 1;
    // The registers are a byte array: rows are copied in at byte offsets.
    uint8_t* out = slot->registers;
    for (uint32_t i = 0; i < length; ++i) {
        // An index at or past jointCount gets the identity, so nothing is read beyond the joints
        // array.
        const uint32_t joint = indices != nullptr ? indices[i] : i;
        std::memcpy(out + i * 48, joint < jointCount ? joints + joint * 12 : kIdentityRows, 48);
    }
}

// The instance is borrowed and must outlive its use here. Null makes BindShader fall back to the
// program table for this shader, and BuildPermutationSet overwrites the entry.
void RenderContext::SetPermutationInstance(uint32_t shaderId, const UberShader* instance) {
    if (shaderId < kBuiltInShaderCount)
        m_permutations[shaderId] = instance;
}

void RenderContext::BuildPermutationSet(uint32_t displayFlags, const RenderContext* first) {
    auto set = std::make_unique<UberShaderTable>();
    set->BuildBuiltIns();
    set->ResolveActivations(displayFlags);
    // Enumerating walks every valid key of seventeen kinds; a later context
    // copies the caches the first one found.
    if (first != nullptr && first != this && first->m_permutationSet != nullptr)
        set->CopyPermutations(*first->m_permutationSet);
    else if (m_programs != nullptr)
        set->EnumeratePermutations(*m_programs);
    // Every entry is replaced while the old table is still alive, so none points into it when it
    // goes.
    for (uint32_t id = 0; id < kBuiltInShaderCount; ++id)
        m_permutations[id] = set->Get(id);
    // The move hands over ownership without moving the table itself, and the old table is freed at
    // this point.
    m_permutationSet = std::move(set);
    // The remembered choice was made with the old set and must not answer for the new one.
    m_memo = PermutationMemo{};
}

void RenderContext::SetRenderTargets(Texture* const* colour, Texture* depth, bool force) {
    gfx::Device* device = Device();
    bool changed = false;
    for (uint32_t i = 0; i < 4; ++i) {
        // The comparison is by pointer, so a target whose surface was remade behind the same
        // Texture needs force.
        if (colour[i] == m_colour[i] && !force)
            continue;
        changed = true;
        if (colour[i] != nullptr) {
            gfx::Surface* surface = SurfaceOf(colour[i]);
            if (device != nullptr && surface != nullptr)
                device->SetRenderTarget(i, surface);
            // Drops the reference SurfaceOf gave; each path that got a surface must do this, even
            // with no device.
            if (surface != nullptr)
                surface->Release();
        } else if (i > 0 && device != nullptr) {
            // Slots 1 to 3 are cleared, but slot 0 is not: without a first colour target the
            // device keeps the surface it had there.
            device->SetRenderTarget(i, nullptr);
        }
    }
    if (depth != m_depth || force) {
        changed = true;
        gfx::Surface* surface = SurfaceOf(depth);
        if (device != nullptr)
            device->SetDepthStencilSurface(surface);
        if (surface != nullptr)
            surface->Release();
    }
    // Setting the same targets again ends here, leaving the binding, viewport, scissor and screen
    // size as they are.
    if (!changed)
        return;
    if (ShaderBinding* binding = Binding())
        binding->Invalidate();
    m_colourCount = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        m_colour[i] = colour[i];
        m_colourCount += colour[i] != nullptr ? 1u : 0u;
    }
    m_depth = depth;
    // The depth target gives the viewport size when there is one, otherwise the first colour
    // target that isn't null.
    const Texture* first = depth;
    for (uint32_t i = 0; first == nullptr && i < 4; ++i)
        first = colour[i];
    if (first != nullptr && device != nullptr) {
        gfx::Viewport viewport;
        viewport.width = first->width;
        viewport.height = first->height;
        // This depth format is used with its range turned round, from 1 to 0. SetDepthFunction
        // flips its comparison for the same format, so the two tests must change together.
        const bool reversed = depth != nullptr && depth->format == kTEXFMT_D24FS8;
        viewport.minZ = reversed ? 1.0f : 0.0f;
        viewport.maxZ = reversed ? 0.0f : 1.0f;
        device->SetViewport(viewport);
        device->SetScissorRect({0, 0, int32_t(first->width), int32_t(first->height)});
    }
    // Reads m_colour and m_depth, so it has to follow their update above.
    UpdateScreenSize();
    if (device != nullptr) {
        // Colour target 0 decides for all slots. The state goes straight to the device and not
        // through the cache's wanted words.
        const bool srgb = colour[0] != nullptr && (colour[0]->flags & kTextureSrgb) != 0;
        device->SetRenderState(gfx::RenderState::kSrgbWriteEnable, srgb ? 1 : 0);
    }
}

// Colour slots 1 to 3 are emptied by this call.
void RenderContext::SetRenderTarget(Texture* colour, Texture* depth, bool force) {
    Texture* const targets[4] = {colour, nullptr, nullptr, nullptr};
    SetRenderTargets(targets, depth, force);
}

void RenderContext::UpdateScreenSize() {
    // The colour target comes first here, unlike the viewport, which prefers the depth target.
    const Texture* target = m_colour[0] != nullptr ? m_colour[0] : m_depth;
    float size[4] = {0, 0, 0, 0};
    if (target != nullptr) {
        float w = target->width;
        float h = target->height;
        // The shader gets the size after supersampling is resolved. A 2560 by 1440 target becomes
        // 1280 by 1440 with the X flag and 1280 by 720 with the Y flag; if both are set, X wins.
        if ((target->flags & kTextureSupersampled) != 0) {
            if ((target->flags & kTextureSupersampleX) != 0) {
                w *= 0.5f;
            } else if ((target->flags & kTextureSupersampleY) != 0) {
                w *= 0.5f;
                h *= 0.5f;
            }
        }
        size[0] = w;
        size[1] = h;
        // The last two components are reciprocals, with 0 for an empty side; with no target at
        // all, the four values are 0.
        size[2] = w > 0 ? 1.0f / w : 0.0f;
        size[3] = h > 0 ? 1.0f / h : 0.0f;
    }
    SetShaderVector4(ShaderVars::g_vScreenSize, size);
}

// Copies colour target 0 into one level, and for a cube texture one face, of the destination.
// Answers false when the device or either surface is missing or the copy fails, and releases both
// surfaces in each case.
bool RenderContext::CopyTargetToTexture(uint32_t level, uint32_t face, Texture& destination) {
    gfx::Device* device = Device();
    gfx::Surface* source = SurfaceOf(m_colour[0]);
    gfx::Surface* target = SurfaceOf(&destination, level, face);
    bool ok = false;
    if (device != nullptr && source != nullptr && target != nullptr)
        ok = device->StretchRect(source, target, gfx::TextureFilter::kNone) == gfx::Result::kOk;
    if (source != nullptr)
        source->Release();
    if (target != nullptr)
        target->Release();
    return ok;
}

void RenderContext::SetGeometry(const VertexBufferRecord& vertices, const VertexDeclarationRecord& declaration,
                                const IndexBufferRecord* indices, uint32_t byteOffset) {
    gfx::Device* device = Device();
    // Kept before the device check, so the range test in DrawIndexed works without a device too.
    // Both records are borrowed and must stay alive while they are set.
    m_declaration = &declaration;
    m_indices = indices;
    if (device == nullptr)
        return;
    device->SetVertexDeclaration(declaration.DeviceDeclaration());
    device->SetStreamSource(0, vertices.Device() != nullptr ? vertices.Device()->Buffer() : nullptr, byteOffset,
                            vertices.Stride());
    device->SetIndices(indices != nullptr ? indices->Buffer() : nullptr);
}

void RenderContext::DrawIndexed(int32_t kind, uint32_t indexCount, uint32_t startIndex, uint32_t vertexCount) {
    const uint32_t primitives = PrimitiveCount(kind, indexCount);
    if (primitives == 0) {
        ++m_refusedDraws;
        return;
    }
    // A range past the bound index buffer would make a backend read out of
    // bounds: refused, one comparison per draw.
    if (m_indices != nullptr &&
        uint64_t(startIndex) + IndicesOf(kind, primitives) > uint64_t(m_indices->Count())) {
        // The sum is made in 64 bits, so a start near the 32-bit limit can't wrap to a small
        // number. Start 90 with 12 listed indices needs 102 and is refused on a buffer of 100.
        ++m_refusedDraws;
        return;
    }
    if (ShaderBinding* binding = Binding())
        binding->Commit();
    m_cache->Commit();
    if (gfx::Device* device = Device())
        device->DrawIndexedPrimitive(kPrimitiveTypes[kind], 0, 0, vertexCount, startIndex, primitives);
    // The program counts as unbound after a draw until BindShader runs again. A refused draw
    // returns earlier and leaves the flag as it was.
    m_programBound = false;
}

void RenderContext::DrawPrimitive(int32_t kind, uint32_t startVertex, uint32_t primitiveCount) {
    // The kind indexes kPrimitiveTypes below, so both ends are checked here. DrawIndexed gets the
    // same guard from PrimitiveCount, which answers 0 for an unknown kind.
    if (kind < 0 || kind > kPrimitiveTriangleFan || primitiveCount == 0) {
        ++m_refusedDraws;
        return;
    }
    if (ShaderBinding* binding = Binding())
        binding->Commit();
    m_cache->Commit();
    if (gfx::Device* device = Device())
        device->DrawPrimitive(kPrimitiveTypes[kind], startVertex, primitiveCount);
    m_programBound = false;
}

void RenderContext::DrawInstanced(const VertexDeclarationRecord& declaration, const VertexBufferRecord* const* buffers,
                                  uint32_t bufferCount, const IndexBufferRecord& indices,
                                  const VertexBufferRecord& perInstance, uint32_t firstInstance,
                                  uint32_t lastInstance) {
    gfx::Device* device = Device();
    // An empty request returns quietly and isn't counted in m_refusedDraws.
    if (device == nullptr || bufferCount == 0 || lastInstance < firstInstance)
        return;
    device->SetVertexDeclaration(declaration.DeviceDeclaration());
    m_declaration = &declaration;
    // Both ends are included: instances 4 to 6 make 3.
    const uint32_t instances = lastInstance - firstInstance + 1;
    for (uint32_t i = 0; i < bufferCount; ++i) {
        device->SetStreamSource(i, buffers[i]->Device() != nullptr ? buffers[i]->Device()->Buffer() : nullptr, 0,
                                buffers[i]->Stride());
        // The geometry streams are repeated once per instance, while the stream after them steps
        // one element per instance.
        device->SetStreamSourceFreq(i, gfx::kStreamIndexedData | instances);
    }
    // The first instance is picked by a byte offset: with a stride of 64, starting at instance 4
    // means offset 256.
    device->SetStreamSource(bufferCount, perInstance.Device() != nullptr ? perInstance.Device()->Buffer() : nullptr,
                            perInstance.Stride() * firstInstance, perInstance.Stride());
    device->SetStreamSourceFreq(bufferCount, gfx::kStreamInstanceData | 1u);
    device->SetIndices(indices.Buffer());
    m_indices = &indices;
    const uint32_t primitives = PrimitiveCount(indices.Primitive(), indices.Count());
    if (primitives != 0 && indices.Primitive() <= kPrimitiveTriangleFan) {
        if (ShaderBinding* binding = Binding())
            binding->Commit();
        m_cache->Commit();
        device->DrawIndexedPrimitive(kPrimitiveTypes[indices.Primitive()], 0, 0, buffers[0]->VertexCount(), 0,
                                     primitives);
    } else {
        ++m_refusedDraws;
    }
    m_programBound = false;
    // A stream frequency stays on the device until changed, so it is put back to 1 or later plain
    // draws would still be instanced. The loop includes bufferCount, the per-instance stream.
    if (declaration.Instance() != nullptr)
        for (uint32_t i = 0; i <= bufferCount; ++i)
            device->SetStreamSourceFreq(i, 1);
}

void RenderContext::SelectShader(const ShaderId* shader) {
    // Clearing the request makes BindShader keep the index found here and skip the permutation
    // choice.
    m_requested = nullptr;
    m_programIndex = m_programs != nullptr ? m_programs->Find(shader) : 0;
}

void RenderContext::BindShader() {
    if (m_requested != nullptr) {
        uint32_t program = 0;
        const uint32_t id = m_requested->id;
        // The permutation instance is asked first, with the mirrored inputs as they stand now, so
        // values set after this call don't affect the program picked.
        if (id < kBuiltInShaderCount && m_permutations[id] != nullptr)
            program = m_permutations[id]->SelectPermutation(id, m_inputs, m_defaults, m_memo);
        // Program 0 means nothing was chosen, so the shader's own entry in the table is used.
        if (program == 0 && m_programs != nullptr)
            program = m_programs->Find(m_requested);
        m_programIndex = program;
    }
    ShaderBinding* binding = Binding();
    const RenderStateBlock* block = nullptr;
    if (binding != nullptr) {
        const ShaderLibrary& library = binding->Library();
        // An index past the library's end binds no program instead of reading out of range.
        const ShaderProgram* program =
            m_programIndex < library.ProgramCount() ? &library.Program(m_programIndex) : nullptr;
        binding->SetProgram(program);
        block = program != nullptr ? program->stateBlock : nullptr;
    }
    // A program without a state block draws with what the device holds.
    m_cache->SetStateBlockSource(block);
    m_programBound = true;
}

void RenderContext::SetBlendMode(int32_t mode) {
    // Words 2-8, 10, 11 and 21; values are the device's blend, op and
    // comparison numbers.
    struct Row {
        uint32_t blend, src, op, dest, marker;
    };
    // Indexed by blend mode, so the rows must stay in the order of the kBLEND values.
    static constexpr Row kRows[9] = {
        {},                 // default: unused
        {0, 2, 1, 1, 0},    // opaque: one, add, zero
        {},                 // binary alpha: own branch
        {1, 5, 1, 6, 1},    // alpha: source alpha, add, inverse source alpha
        {1, 5, 1, 2, 1},    // additive: source alpha, add, one
        {1, 1, 1, 3, 1},    // multiply: zero, add, source colour
        {1, 5, 3, 2, 1},    // subtractive: source alpha, reverse subtract, one
        {1, 2, 1, 6, 1},    // premultiplied: one, add, inverse source alpha
        {1, 2, 4, 2, 0},    // min: one, min, one
    };
    uint32_t* w = m_cache->Wanted().words;
    // An unknown mode leaves the wanted words as they were.
    if (mode < kBLEND_Opaque || mode > 8)
        return;
    // Turned off for every accepted mode first, so a switch away from binary alpha doesn't leave
    // the test on; binary alpha turns it back on below.
    w[kRSW_AlphaTestEnable] = 0;
    if (mode == kBLEND_BinaryAlpha) {
        w[kRSW_AlphaTestEnable] = 1;
        w[kRSW_AlphaFunc] = 5;
        w[kRSW_AlphaRef] = 0;
        w[kRSW_AlphaBlendEnable] = 0;
        w[kRSW_ZWriteEnable] = 1;
        w[kRSW_ZEnable] = 1;
        w[kRSW_BlendMarker] = 0;
        return;
    }
    // Additive, row 4, switches blending on with source 5, operation 1 and destination 2, sets the
    // marker and stops depth writes.
    const Row& row = kRows[mode];
    w[kRSW_AlphaBlendEnable] = row.blend;
    w[kRSW_SrcBlend] = row.src;
    w[kRSW_BlendOp] = row.op;
    w[kRSW_DestBlend] = row.dest;
    // Among the modes of the table, opaque alone writes depth.
    w[kRSW_ZWriteEnable] = mode == kBLEND_Opaque ? 1 : 0;
    w[kRSW_BlendMarker] = row.marker;
}

void RenderContext::SetStencilMode(int32_t mode, uint8_t reference) {
    uint32_t* w = m_cache->Wanted().words;
    // Mode 1 without a depth target is handled as off, so the targets must be set before this
    // call. Modes other than 0 and 1 change nothing.
    if (mode == 0 || (mode == 1 && m_depth == nullptr)) {
        w[kRSW_StencilEnable] = 0;
        w[kRSW_StencilRef] = 0;
        w[kRSW_StencilMask] = 0xFFFFFFFFu;
        w[kRSW_StencilWriteMask] = 0xFFFFFFFFu;
        w[kRSW_StencilFunc] = 8;
        w[kRSW_StencilPass] = w[kRSW_StencilFail] = w[kRSW_StencilZFail] = 1;
    } else if (mode == 1) {
        w[kRSW_StencilEnable] = 1;
        w[kRSW_StencilRef] = reference;
        w[kRSW_StencilMask] = 0xFFFFFFFFu;
        w[kRSW_StencilWriteMask] = 255;
        w[kRSW_StencilFunc] = 8;
        // The pass operation is what differs from the off state's operations; both branches write
        // every stencil word, so no setting of the other mode is left behind.
        w[kRSW_StencilPass] = 3;
        w[kRSW_StencilFail] = w[kRSW_StencilZFail] = 1;
    }
}

void RenderContext::SetDepthFunction(bool greater) {
    // Depends on the current depth target, so call this after the targets are set. Asking for
    // "less" gives function 7 on this format and 4 on others.
    if (m_depth != nullptr && m_depth->format == kTEXFMT_D24FS8)
        greater = !greater;
    const uint32_t function = greater ? 7u : 4u;
    uint32_t& wanted = m_cache->Wanted().words[kRSW_ZFunc];
    // An "equal" comes from a depth-equal pass's state block and stays.
    if (wanted == function || wanted == 3u)
        return;
    if (gfx::Device* device = Device())
        device->SetRenderState(gfx::RenderState::kZFunc, function);
    // The wanted word follows the device, so the cache's next commit doesn't bring the old
    // function back.
    wanted = function;
}

void RenderContext::UnbindTexture(const Texture& texture) {
    if (ShaderBinding* binding = Binding())
        binding->UnbindTexture(texture.internal);
    gfx::Device* device = Device();
    // A texture with no texture object, such as a plain surface target, can't sit in a sampler, so
    // the device part is skipped for it.
    gfx::BaseTexture* object = texture.internal != nullptr ? texture.internal->AsTexture() : nullptr;
    if (device == nullptr || object == nullptr)
        return;
    // The device is never read back: every sampler the program binding does
    // not track (the vertex samplers) is unbound outright.
    for (uint32_t sampler = 257; sampler <= 260; ++sampler)
        device->SetTexture(sampler, nullptr);
}

// The array must hold kDefaultTextureCount entries, each of which may be null. The internal
// pointers are copied out for the permutation choice, so call this again when a default texture
// gets a new internal object.
void RenderContext::SetDefaultTextures(Texture* const* textures) {
    for (uint32_t i = 0; i < kDefaultTextureCount; ++i)
        defaultTextures[i] = textures[i];
    auto internalOf = [](const Texture* texture) { return texture != nullptr ? texture->internal : nullptr; };
    m_defaults.white = internalOf(defaultTextures[kDefaultTextureWhite]);
    m_defaults.black = internalOf(defaultTextures[kDefaultTextureBlack]);
    m_defaults.normal = internalOf(defaultTextures[kDefaultTextureNormal]);
}

void RenderContext::BeginFrame() {
    m_cache->flags[1] = 0;
    m_cache->BeginFrame();
    // Neither the material nor the bound program carries over from the last frame, so each frame
    // has to set its own.
    currentMaterial = nullptr;
    m_programBound = false;
}

void RenderContext::SetBackBufferTarget() {
    const GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics != nullptr && graphics->BackBufferTarget() != nullptr) {
        // The manager's own target is preferred; the device's back buffer below serves when there
        // is none.
        SetRenderTarget(graphics->BackBufferTarget(), graphics->DepthTarget(), false);
        return;
    }
    gfx::Device* device = Device();
    gfx::Surface* back = nullptr;
    if (device == nullptr || device->GetBackBuffer(&back) != gfx::Result::kOk || back == nullptr)
        return;
    Texture* const none[4] = {};
    // Recording "no targets" first means a later call with a real target counts as a change. Slot
    // 0 is left alone by that call, and the back buffer is put there next.
    SetRenderTargets(none, nullptr, false);
    device->SetRenderTarget(0, back);
    // The description is copied out before the reference is released.
    const gfx::SurfaceDesc desc = back->GetDesc();
    back->Release();
    gfx::Viewport viewport;
    viewport.width = desc.width;
    viewport.height = desc.height;
    device->SetViewport(viewport);
    device->SetScissorRect({0, 0, int32_t(desc.width), int32_t(desc.height)});
    device->SetRenderState(gfx::RenderState::kSrgbWriteEnable, 0);
    // Set by hand because UpdateScreenSize works from the recorded targets, which are empty now
    // and would give zeros.
    const float size[4] = {float(desc.width), float(desc.height), desc.width > 0 ? 1.0f / float(desc.width) : 0.0f,
                           desc.height > 0 ? 1.0f / float(desc.height) : 0.0f};
    SetShaderVector4(ShaderVars::g_vScreenSize, size);
}

}  // namespace Yx
