/*
 * Turns ParticleSystemData into a two-part binary form and back, and supplies the manager through
 * which the resource system builds, frees and writes these objects. The header part carries the
 * version and shader name; the data part carries the settings between two tags. Writer and Reader
 * hold the primitive encodings, while WriteBinary and ReadBinary list the fields, so both lists
 * must keep the same order and widths. The manager creates an object, fills it through the reader
 * and destroys it if the reader refuses; data without a header part takes the base class's route.
 */
#include "render/particles/data/particle_rs_manager.h"

#include <bit>
#include <cstring>
#include <new>

#include "core/memory.h"
#include "core/trace.h"
#include "render/device/shader_id.h"
#include "render/device/texture.h"
#include "render/particles/data/particle_system_data.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/rs_file.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kParticleObjectSize = 3584;
constexpr uint32_t kParticleFlags = 0x200;
// This version goes into the descriptor; the binary form carries kBinaryVersion, which ReadBinary
// checks.
constexpr uint32_t kParticleVersion = 18;

// A resource read from text keeps what the runtime reads.
void AfterTextRead(ParticleSystemData& data, TextInputDataStream&) { data.DropCurveKeys(); }

// With swap set the four bytes are reversed, so 0x11223344 becomes 0x44332211.
uint32_t Swapped(uint32_t v, bool swap) { return swap ? __builtin_bswap32(v) : v; }

// The fields in order, each 32-bit value little-endian (or swapped), bools
// as one byte, no padding; the first failed write sticks.
class Writer {
public:
    Writer(File& file, const RsCacheHelper& refs, bool swap) : m_file(file), m_refs(refs), m_swap(swap) {}

    bool Ok() const { return m_ok; }
    void Bytes(const void* bytes, uint32_t count) {
        // A short write counts as a failure. Once m_ok is false the && stops before WriteNow, so
        // nothing more reaches the file.
        m_ok = m_ok && m_file.WriteNow(bytes, count) == int64_t(count);
    }
    void U32(uint32_t value) {
        const uint32_t word = Swapped(value, m_swap);
        Bytes(&word, sizeof word);
    }
    void I32(int32_t value) { U32(uint32_t(value)); }
    // The float's exact bits go out as an integer, so a byte swap never has to pass through a
    // float value.
    void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
    void Bool(bool value) {
        const uint8_t byte = value ? 1 : 0;
        Bytes(&byte, 1);
    }
    void Vec(const vec2& v) { F32(v.x), F32(v.y); }
    void Vec(const vec3& v) { F32(v.x), F32(v.y), F32(v.z); }
    void Vec(const vec4& v) { F32(v.x), F32(v.y), F32(v.z), F32(v.w); }
    void Curve(const AttributeCurve& curve) {
        uint8_t bytes[AttributeCurve::kWriteBytes];
        // The curve is given the swap flag itself, so its buffer goes out as plain bytes and must
        // not be swapped again.
        curve.WriteBinary(bytes, m_swap);
        Bytes(bytes, sizeof bytes);
    }
    void Texture(const TextureRef& ref) {
        // The stream is made over the same file, so that the reference lands between the fields
        // around it.
        BinaryStream stream(m_file, m_swap);
        m_ok = m_ok && m_refs.WriteRef(stream, ref.Value());
    }

private:
    File& m_file;
    const RsCacheHelper& m_refs;
    bool m_swap;
    bool m_ok = true;
};

// Reads the fields back; every read is checked against what the file
// holds, so a short or misaligned stream fails instead of reading on. The
// first failure sticks and is reported once.
class Reader {
public:
    Reader(File& file, const RsCacheHelper& refs, const char* resource)
        : m_file(file), m_refs(refs), m_resource(resource) {}

    bool Ok() const { return m_ok; }
    void Fail(const char* what) {
        if (m_ok)
            Trace::Printf(TT_Particle, TL_Error, "ParticleSystemData %s: %s", m_resource, what);
        m_ok = false;
    }
    void Bytes(void* out, uint32_t count) {
        if (m_ok && m_file.ReadNow(out, count) != int64_t(count))
            Fail("the data ends early");
    }
    uint32_t U32() {
        uint32_t word = 0;
        Bytes(&word, sizeof word);
        // A short read may have filled part of word; 0 is returned instead, so no half-read value
        // gets out.
        return m_ok ? word : 0;
    }
    float F32() { return std::bit_cast<float>(U32()); }
    // Any byte but 0 is true.
    bool Bool() {
        // Starting from 0 makes this return false after a failure, when Bytes reads nothing.
        uint8_t byte = 0;
        Bytes(&byte, 1);
        return byte != 0;
    }
    void Vec(vec2& v) { v.x = F32(), v.y = F32(); }
    void Vec(vec3& v) { v.x = F32(), v.y = F32(), v.z = F32(); }
    void Vec(vec4& v) { v.x = F32(), v.y = F32(), v.z = F32(), v.w = F32(); }
    // A value without a name fails the read: later code has no row for it.
    template <class E>
    void Enum(E& field, const char* name) {
        // The number is judged before it is stored, so a refused value leaves the field as it was.
        const int32_t value = int32_t(U32());
        if (!m_ok)
            return;
        if (!IsNamedEnumValue(typeid(E), value)) {
            char what[96];
            // The names of durationType cover 0 to 2, so a stored 3 is reported as "DurationType 3
            // has no name". A longer text is cut to the buffer.
            std::snprintf(what, sizeof what, "%s %d has no name", name, int(value));
            Fail(what);
            return;
        }
        field = E(value);
    }
    // A size other than the fitted form's leaves the curve as it was.
    void Curve(AttributeCurve& curve) {
        // The size word is consumed in any case. When it differs, nothing after it is skipped, and
        // the next field is read from right behind it.
        if (U32() != FittedCurve::kBinarySize || !m_ok)
            return;
        // Reading into a local first keeps the curve whole: if the data ends inside the 112 bytes,
        // the curve is not touched.
        FittedCurve fitted;
        Bytes(&fitted, sizeof fitted);
        if (m_ok)
            curve.SetFitted(fitted);
    }
    void Texture(TextureRef& ref) {
        // Unlike the scalar reads, which return 0 after a failure, this leaves the reference as it
        // was.
        if (!m_ok)
            return;
        BinaryStream stream(m_file, false);
        uint32_t value = kRsNullRef;
        if (!m_refs.ReadRef(stream, Texture::StaticRsDescriptor(), value))
            Fail("a texture reference cannot be read");
        ref = TextureRef(value);
    }

private:
    File& m_file;
    const RsCacheHelper& m_refs;
    const char* m_resource;
    bool m_ok = true;
};

// Reader::Curve fills the struct straight from the file, so a change to its layout changes the
// format. This catches a change of size, but not two members trading places.
static_assert(sizeof(FittedCurve) == 112, "the binary form stores the fitted form as it stands");
// Reader has no swap of its own: a word is used just as it lies in the file. Swapped output is
// therefore for another machine, not for reading back here.
static_assert(std::endian::native == std::endian::little, "the binary form is read in native order");

}  // namespace

// Returns false when either part fell short; what was written before the failure stays in the
// files.
bool ParticleSystemData::WriteBinary(File& header, File& data, const RsCacheHelper& refs, bool swap) const {
    Writer h(header, refs, swap);
    h.U32(kBinaryVersion);
    const char* name = shader != nullptr ? shader->name : "";
    // The length counts the terminating zero, which is written too: "Smoke" gives 6, followed by
    // six bytes.
    const uint32_t length = uint32_t(std::strlen(name)) + 1;
    h.U32(length);
    h.Bytes(name, length);

    Writer w(data, refs, swap);
    const ParticleTechniqueProperties& t = techniqueProperties;
    // ReadBinary takes the technique block only if it finds this tag in front of it.
    w.U32(kTechniqueTag);
    // The tag's 4 bytes and these five one-byte bools put blendMode at offset 9 of the block. The
    // words are unaligned on purpose of the packed format, and padding would shift everything
    // behind it.
    w.Bool(t.opaque), w.Bool(t.edgeAlpha), w.Bool(t.bottomPivot), w.Bool(t.normalMapped), w.Bool(t.softParticle);
    // Enumerations are stored as their numbers, so renumbering an enumerator changes the meaning
    // of data already written.
    w.I32(t.blendMode), w.I32(t.billboardOrientation), w.I32(t.ribbonOrientation), w.I32(t.lightingNormal);
    w.I32(t.lightingModel), w.I32(t.animationType), w.I32(t.uvDisplacementType);
    w.F32(t.animTimeScale), w.F32(t.animAlphaRampWidth), w.Vec(t.topDownMixLighting);
    w.Vec(t.uvDisplacementScrollRate), w.Vec(t.uvDisplacementTileRate), w.Vec(t.uvDisplacementMag);
    w.Vec(t.diffuseColor), w.Vec(t.specularColor), w.Vec(t.userVec);
    w.F32(t.sceneImageStrength), w.F32(t.lightBloomStrength), w.F32(t.inkBloomStrength);

    w.Curve(particleRate), w.Curve(particleLifetime);
    w.Texture(albedo), w.Texture(normal), w.Texture(sparkle);
    w.F32(softParticleScale), w.F32(warmup), w.F32(duration);
    w.I32(durationType), w.I32(emitterType), w.Bool(effectsPass);
    w.Curve(emitterLength), w.Curve(emitterWidth), w.Curve(emitterHeight);
    w.F32(ragdollAreaRate), w.F32(useEmitterNormal), w.F32(maxEmitPerMeter);
    w.Vec(directionCone), w.Vec(directionConeCos);
    // These sixteen curves carry no names in the data; only their place tells them apart. The list
    // in ReadBinary must be changed together with this one.
    for (const AttributeCurve* curve : {&globalForceX, &globalForceY, &globalForceZ, &globalDragX, &globalDragY,
                                        &globalDragZ, &user, &initialSpeed, &incandescence, &alpha, &scaleX, &scaleY,
                                        &rotationSpeed, &colorR, &colorG, &colorB})
        w.Curve(*curve);
    w.Vec(initRotation), w.Bool(smoothOrient), w.Vec(smoothTCBX);
    w.F32(inheritTransformScale), w.F32(inheritOrientationScale), w.F32(inheritTransformFalloff);
    w.Vec(inheritVelocity), w.F32(boundingBoxSortScale), w.Vec(proportionalVelocity), w.F32(threeDRotation);
    w.F32(fogAmount), w.Vec(farCullRange), w.Vec(nearCullRange), w.Vec(distanceCull);
    w.Curve(goalSeekPos), w.Curve(goalSeekOri), w.Vec(goalOffset), w.F32(goalKillRadius);
    w.Curve(goalSplineT), w.Curve(goalSplineX), w.Curve(goalSplineY), w.Curve(goalSplineZ);
    w.Vec(noiseParam), w.Vec(noiseResolution), w.Vec(noiseGain);
    w.F32(noiseForce), w.F32(noiseAccel), w.F32(noiseRotation), w.Curve(noiseMagnitude);
    w.Bool(heightfieldCollision), w.F32(collisionTolerance), w.Vec(collisionRestitution);
    // ribbonLength is an integer among floats, so it needs U32 on both sides.
    w.Bool(ribbon), w.Bool(ribbonToEmitter), w.U32(ribbonLength), w.F32(ribbonTailLength), w.F32(cameraOffset);
    w.Bool(cached), w.F32(spawnCount), w.F32(avgLifetime);
    w.U32(kEndTag);
    return h.Ok() && w.Ok();
}

// Fills the object as it goes, so after a false return it is partly overwritten; the manager's
// ReadBinary then destroys it.
bool ParticleSystemData::ReadBinary(File& header, File& data, const RsCacheHelper& refs, const char* resource) {
    Reader h(header, refs, resource);
    const uint32_t version = h.U32();
    if (!h.Ok())
        return false;
    // The version is settled before anything else is read, because the layout of what follows
    // depends on it.
    if (version != kBinaryVersion) {
        Trace::Printf(TT_Particle, TL_Error, "ParticleSystemData %s: version %u, this game reads %u", resource,
                      version, kBinaryVersion);
        return false;
    }
    // A longer name is cut to its first 255 characters and the rest skipped.
    char name[kMaxShaderName + 1];
    // This stream shares the header file with h: h has taken the version's four bytes, and the
    // stream goes on with the length and the name.
    BinaryStream headerStream(header, false);
    if (headerStream.ReadString(sizeof name, name) < 0) {
        h.Fail("the shader name runs past the header");
        return false;
    }
    shader = ShaderId::Intern(name);

    // The data part gets its own Reader with its own failure state; h has done its work by now.
    Reader r(data, refs, resource);
    ParticleTechniqueProperties& t = techniqueProperties;
    // A wrong tag skips the block: the end tag decides.
    if (r.U32() == kTechniqueTag) {
        // The comma operator runs the reads from left to right. As arguments of one call they
        // could run in another order and mix up the fields.
        t.opaque = r.Bool(), t.edgeAlpha = r.Bool(), t.bottomPivot = r.Bool(), t.normalMapped = r.Bool();
        t.softParticle = r.Bool();
        r.Enum(t.blendMode, "BlendMode"), r.Enum(t.billboardOrientation, "BillboardOrientation");
        r.Enum(t.ribbonOrientation, "RibbonOrientation"), r.Enum(t.lightingNormal, "LightingNormal");
        r.Enum(t.lightingModel, "LightingModel"), r.Enum(t.animationType, "AnimationType");
        r.Enum(t.uvDisplacementType, "UVDisplacementType");
        t.animTimeScale = r.F32(), t.animAlphaRampWidth = r.F32(), r.Vec(t.topDownMixLighting);
        r.Vec(t.uvDisplacementScrollRate), r.Vec(t.uvDisplacementTileRate), r.Vec(t.uvDisplacementMag);
        r.Vec(t.diffuseColor), r.Vec(t.specularColor), r.Vec(t.userVec);
        t.sceneImageStrength = r.F32(), t.lightBloomStrength = r.F32(), t.inkBloomStrength = r.F32();
        // Has to follow the reads of the three strengths; WriteBinary stores no flags, so they are
        // worked out again here.
        t.ComputeStrengthFlags();
    }

    r.Curve(particleRate), r.Curve(particleLifetime);
    r.Texture(albedo), r.Texture(normal), r.Texture(sparkle);
    softParticleScale = r.F32(), warmup = r.F32(), duration = r.F32();
    r.Enum(durationType, "DurationType"), r.Enum(emitterType, "EmitterType"), effectsPass = r.Bool();
    r.Curve(emitterLength), r.Curve(emitterWidth), r.Curve(emitterHeight);
    ragdollAreaRate = r.F32(), useEmitterNormal = r.F32(), maxEmitPerMeter = r.F32();
    r.Vec(directionCone), r.Vec(directionConeCos);
    // Same sixteen curves in the same order as in WriteBinary.
    for (AttributeCurve* curve : {&globalForceX, &globalForceY, &globalForceZ, &globalDragX, &globalDragY,
                                  &globalDragZ, &user, &initialSpeed, &incandescence, &alpha, &scaleX, &scaleY,
                                  &rotationSpeed, &colorR, &colorG, &colorB})
        r.Curve(*curve);
    r.Vec(initRotation), smoothOrient = r.Bool(), r.Vec(smoothTCBX);
    inheritTransformScale = r.F32(), inheritOrientationScale = r.F32(), inheritTransformFalloff = r.F32();
    r.Vec(inheritVelocity), boundingBoxSortScale = r.F32(), r.Vec(proportionalVelocity), threeDRotation = r.F32();
    fogAmount = r.F32(), r.Vec(farCullRange), r.Vec(nearCullRange), r.Vec(distanceCull);
    r.Curve(goalSeekPos), r.Curve(goalSeekOri), r.Vec(goalOffset), goalKillRadius = r.F32();
    r.Curve(goalSplineT), r.Curve(goalSplineX), r.Curve(goalSplineY), r.Curve(goalSplineZ);
    r.Vec(noiseParam), r.Vec(noiseResolution), r.Vec(noiseGain);
    noiseForce = r.F32(), noiseAccel = r.F32(), noiseRotation = r.F32(), r.Curve(noiseMagnitude);
    heightfieldCollision = r.Bool(), collisionTolerance = r.F32(), r.Vec(collisionRestitution);
    ribbon = r.Bool(), ribbonToEmitter = r.Bool(), ribbonLength = r.U32();
    ribbonTailLength = r.F32(), cameraOffset = r.F32();
    cached = r.Bool(), spawnCount = r.F32(), avgLifetime = r.F32();
    // The end tag shows whether the reads stayed in step with the writer. A skipped technique
    // block or a curve of another size shifts the later fields, and then this word will hardly
    // match.
    const uint32_t end = r.U32();
    if (!r.Ok())
        return false;
    if (end != kEndTag) {
        r.Fail("the end tag is missing");
        return false;
    }
    return true;
}

// The static is built on the first call, so descriptors registered during static initialisation
// can take its address whatever order the files are initialised in.
ParticleRsManager& ParticleRsManager::Get() {
    static ParticleRsManager manager;
    return manager;
}

void* ParticleRsManager::CreateObject(const Rs_Descriptor&) {
    // Memory and construction are separate steps here, so DestroyObject must undo both; a plain
    // delete would not match. A failed allocation gives null.
    void* block = Memory::Alloc(sizeof(ParticleSystemData), 16, kMEMTAG_Particle);
    return block != nullptr ? new (block) ParticleSystemData() : nullptr;
}

void ParticleRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    // The destructor has to run before the block is freed, as it still works on the object's
    // members.
    static_cast<ParticleSystemData*>(instance)->~ParticleSystemData();
    Memory::Free(instance);
}

// The caller owns the returned object and gives it back through DestroyObject.
ParticleSystemData* ParticleRsManager::ReadBinary(File& header, File& data, const RsCacheHelper& refs,
                                                  const char* resource) {
    const Rs_Descriptor& descriptor = ParticleSystemData::StaticRsDescriptor();
    auto* made = static_cast<ParticleSystemData*>(Get().CreateObject(descriptor));
    if (made == nullptr)
        return nullptr;
    // The derived values come with the data: no PostRead.
    if (!made->ReadBinary(header, data, refs, resource)) {
        // The object may be half filled at this point, so it is released rather than returned.
        Get().DestroyObject(descriptor, made);
        return nullptr;
    }
    return made;
}

void* ParticleRsManager::ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor,
                                           const RsHashRecord* hash, File* extra, File* data, RsFile* file) {
    if (data == nullptr)
        return nullptr;
    // Packs carry the text record, framed as every record type's is.
    if (extra == nullptr || extra->GetSize() <= 0)
        return Rs_ObjectManagerBase::ConstructFromData(helper, descriptor, hash, extra, data, file);
    // The name serves only the reports. With a first row of 100, row 103 asks for name 3; the
    // comparison keeps a lower row from giving an index below zero. Without a file or a name the
    // descriptor's name stands in.
    const char* entry =
        file != nullptr && helper.row >= file->FirstRow() ? file->GetName(helper.row - file->FirstRow()) : nullptr;
    return ReadBinary(*extra, *data, helper, entry != nullptr ? entry : descriptor.name);
}

// Writes nothing: this call offers a single file, and the form needs a header as well.
void ParticleRsManager::WriteMunged(void*, const Rs_Descriptor& descriptor, File&) {
    Trace::Printf(TT_Particle, TL_Error, "%s: the munged form has two parts; WriteMungedParts writes it",
                  descriptor.name);
}

void ParticleRsManager::WriteMungedParts(void* instance, const Rs_Descriptor& descriptor, RsCacheHelper& helper,
                                         File& extra, File& data, RsHashRecord&) {
    // A null instance writes nothing and is not reported.
    if (instance == nullptr)
        return;
    // Munged data is little-endian, this machine's order: nothing to swap.
    if (!static_cast<const ParticleSystemData*>(instance)->WriteBinary(extra, data, helper, false))
        Trace::Printf(TT_Particle, TL_Error, "%s: the munged form could not be written", descriptor.name);
}

// The instance is ignored: the answer is the size of the object itself, without memory that its
// members may hold elsewhere.
uint64_t ParticleRsManager::GetSize(const void*) { return sizeof(ParticleSystemData); }

Rs_Descriptor& ParticleSystemData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"ParticleSystemData", "Prtcl",           "Particle System",
                                    kParticleObjectSize,  kRsCategoryRender, kParticleFlags,
                                    kParticleVersion,     kRsKindBinary,     &ParticleRsManager::Get()};
    // Register runs once, on the first call, and its result is what every caller gets.
    // AfterTextRead is handed over as the hook for objects read from text.
    static Rs_Descriptor& registered = RsTextRecord<ParticleSystemData, RsTextForm::Object, &AfterTextRead>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_particleDescriptor = ParticleSystemData::StaticRsDescriptor();

}  // namespace Yx
