/*
 * Converts object data between a tagged binary stream and arrays of typed records, and registers
 * the two resource types involved at start-up. Read takes the version word, creates the object and
 * lets ObjectReader fill it section by section; the first bad field ends the read and the object
 * is destroyed. ObjectWriter walks the same sections in the same order but carries on after a
 * failure, which Ok reports at the end. Because the layout is spelled out once in each class, a
 * change to a record's fields must be made in both, and in the minimum entry sizes.
 */
#include "navigation/object_data.h"

#include <cstring>
#include <new>

#include "core/trace.h"
#include "navigation/nav_record_io.h"
#include "object/prototype/prototype_parser.h"
#include "object/reflection/attribute_list.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Packs the first letter into the top byte, so "objd" becomes 0x6F626A64. The array type admits
// only four-letter literals plus terminator, and the uint8_t casts stop a negative char from
// spreading its sign over the other bytes.
constexpr uint32_t MakeTag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
           uint32_t(uint8_t(text[3]));
}

constexpr uint32_t kTagObject = MakeTag("objd");
constexpr uint32_t kTagPrototypes = MakeTag("prot");
constexpr uint32_t kTagMeshes = MakeTag("mesh");
constexpr uint32_t kTagTrees = MakeTag("tree");
constexpr uint32_t kTagOccluders = MakeTag("occl");
constexpr uint32_t kTagEffects = MakeTag("efct");
constexpr uint32_t kTagLights = MakeTag("ligt");
constexpr uint32_t kTagSounds = MakeTag("soud");
constexpr uint32_t kTagNavMeshes = MakeTag("navm");
// The letters of the opening tag reversed. Since it is checked last, it catches a stream whose
// fields no longer line up with the layout.
constexpr uint32_t kTagEnd = MakeTag("djbo");

// Longest strings read, in characters without the terminator.
constexpr uint32_t kMaxPrototypeString = kMaxPrototypeTextLength;
constexpr uint32_t kMaxSoundName = 255;
constexpr uint32_t kMaxNavMeshName = RsCacheHelper::kMaxNameBytes;

// The smallest stored entries (empty strings and references take a word):
// a count is refused when even entries this small would not fit.
constexpr uint64_t kPlacementBytes = 40;
// The two extra words are the lengths of an empty name and an empty text, giving 48 bytes.
constexpr uint64_t kMinPrototypeBytes = kPlacementBytes + 4 + 4;
// A mesh-set reference and the value word. Version 0 stores two bytes more, which Object adds.
constexpr uint64_t kMinMeshBytes = kPlacementBytes + 4 + 4;
constexpr uint64_t kMinTreeBytes = kPlacementBytes + 4 + ObjectTreeRecord::kValueCount * 4;
// A 16-float matrix and three words after the placement: 40 + 64 + 12 = 116 bytes.
constexpr uint64_t kMinOccluderBytes = kPlacementBytes + 16 * 4 + 3 * 4;
constexpr uint64_t kMinEffectBytes = kPlacementBytes + 4 + 4;
// The terms follow the order in Light: texture reference, two vectors, three words, two bytes, a
// vector with three words, two vectors with three words, and the last word. They add up to 146, so
// a count of 100 lights needs 14600 bytes left.
constexpr uint64_t kMinLightBytes = kPlacementBytes + 4 + 6 * 4 + 3 * 4 + 2 + 6 * 4 + 9 * 4 + 4;
constexpr uint64_t kMinSoundBytes = kPlacementBytes + 4;
constexpr uint64_t kMinNavMeshBytes = kPlacementBytes + 4;

// Built on first use, since the descriptor takes its address during static initialisation.
ObjectDataRsManager& ObjectDataManager() {
    static ObjectDataRsManager manager;
    return manager;
}

// Reads one object after its version word. Methods return false at the first failure and their
// callers stop there, leaving the reason in m_reader for Read to log. Strings and references go
// straight to m_stream while numbers go through m_reader; both advance the same stream, so calls
// must keep the stored order.
class ObjectReader {
public:
    ObjectReader(BinaryStream& stream, uint32_t version) : m_stream(stream), m_reader(stream), m_version(version) {}

    NavRecordReader& Reader() { return m_reader; }

    bool Tag(uint32_t expected) {
        uint32_t tag = 0;
        if (!m_reader.U32(tag))
            return false;
        // Fail returns false, so the expression both records the reason and gives the result.
        return tag == expected || m_reader.Fail("a section tag is wrong");
    }

    // A count of entries of at least itemBytes each, sized into records.
    template <class T>
    bool Records(Array<T>& records, uint64_t itemBytes) {
        // itemBytes is a lower bound, so passing this check does not prove that the entries fit;
        // longer strings can still run out of data later, and the entry readers report that.
        uint32_t count = 0;
        if (!m_reader.Count(count, itemBytes, "a record count exceeds the data"))
            return false;
        if (!records.TryResize(count))
            return m_reader.Fail("a record count exceeds the array limit");
        return true;
    }

    bool Placement(ObjectPlacement& placement) {
        for (float& value : placement.values)
            if (!m_reader.Float(value))
                return false;
        return m_reader.U32(placement.words[0]) && m_reader.U32(placement.words[1]);
    }

    // A string of at most maxChars characters into buffer (maxChars + 1
    // bytes); a longer one fails the read.
    bool String(char* buffer, uint32_t maxChars) {
        // The size passed includes the terminator, and so does the returned length. With maxChars
        // 255, a string of 255 characters returns 256 and passes, while one of 256 returns 257 and
        // is refused below.
        const int64_t length = m_stream.ReadString(size_t(maxChars) + 1, buffer);
        if (length < 0)
            return m_reader.Fail("a string runs past the data");
        if (length > int64_t(maxChars) + 1)
            return m_reader.Fail("a string is longer than its bound");
        return true;
    }

    bool NameString(Name& out, uint32_t maxChars) {
        // Sized for the longest bound in use, so maxChars must not exceed kMaxPrototypeString.
        char buffer[kMaxPrototypeString + 1];
        if (!String(buffer, maxChars))
            return false;
        // Empty text becomes an empty Name instead of an interned empty string.
        out = buffer[0] != 0 ? Name::Intern(buffer) : Name();
        return true;
    }

    template <class T>
    bool Ref(RsRef<T>& out) {
        // The descriptor passed below comes from T, so the type of the record's field selects the
        // resource type.
        uint32_t ref = kRsNullRef;
        if (!m_helper.ReadRef(m_stream, RsRef<T>::Descriptor(), ref))
            return m_reader.Fail("a resource reference is unreadable");
        out = RsRef<T>(ref);
        return true;
    }

    bool Floats(float* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (!m_reader.Float(values[i]))
                return false;
        return true;
    }
    bool Words(uint32_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (!m_reader.U32(values[i]))
                return false;
        return true;
    }
    // Version 0's two bytes after a mesh-set reference.
    bool SkipVersion0Bytes() {
        // The short circuit leaves the stream alone for later versions. For version 0 both bytes
        // are read into the same variable and dropped, so writing the object again does not keep
        // them.
        uint8_t skipped = 0;
        return m_version != 0 || (m_reader.U8(skipped) && m_reader.U8(skipped));
    }

    bool Prototype(ObjectPrototypeRecord& record) {
        char text[kMaxPrototypeString + 1];
        if (!Placement(record.placement) || !NameString(record.name, kMaxPrototypeString) ||
            !String(text, kMaxPrototypeString))
            return false;
        // The compiler makes only prototype and component types; empty text
        // gives none.
        record.prototype = CompilePrototypeText(text, std::strlen(text), "ObjectData prototype");
        // The compile result does not decide the read: once the strings are in, the entry counts
        // as read whatever the text produced.
        return true;
    }
    bool Mesh(ObjectMeshRecord& record) {
        return Placement(record.placement) && Ref(record.meshSet) && SkipVersion0Bytes() && m_reader.U32(record.value);
    }
    bool Tree(ObjectTreeRecord& record) {
        return Placement(record.placement) && Ref(record.meshSet) && SkipVersion0Bytes() &&
               Floats(record.values, ObjectTreeRecord::kValueCount);
    }
    bool Occluder(ObjectOccluderRecord& record) {
        return Placement(record.placement) && Floats(record.matrix, 16) && Words(record.words, 3);
    }
    bool Effect(ObjectEffectRecord& record) {
        char name[RsCacheHelper::kMaxNameBytes + 1];
        if (!Placement(record.placement) || !String(name, RsCacheHelper::kMaxNameBytes))
            return false;
        record.effect.SetName(name);
        return m_reader.U32(record.value);
    }
    bool Light(ObjectLightRecord& record) {
        // The && chain runs left to right and so is itself the stored layout; regrouping the
        // vectors or words would read the wrong fields.
        return Placement(record.placement) && Ref(record.texture) && m_reader.Vec3(record.vector0) &&
               m_reader.Vec3(record.vector1) && Words(record.words0, 3) && m_reader.U8(record.bytes[0]) &&
               m_reader.U8(record.bytes[1]) && m_reader.Vec3(record.vector2) && Words(record.words1, 3) &&
               m_reader.Vec3(record.vector3) && m_reader.Vec3(record.vector4) && Words(record.words2, 3) &&
               m_reader.U32(record.word3);
    }
    bool Sound(ObjectSoundRecord& record) {
        return Placement(record.placement) && NameString(record.name, kMaxSoundName);
    }
    bool NavMesh(ObjectNavMeshRecord& record) {
        char name[kMaxNavMeshName + 1];
        if (!Placement(record.placement) || !String(name, kMaxNavMeshName))
            return false;
        // The name is kept beside the resolved reference so that ObjectWriter::NavMesh still has
        // something to write when the reference is not valid.
        record.name = name[0] != 0 ? Name::Intern(name) : Name();
        record.mesh = name[0] != 0 ? RsRef<NavMeshData>::Resolve(name) : RsRef<NavMeshData>();
        return true;
    }

    template <class T>
    bool Section(uint32_t tag, Array<T>& records, uint64_t itemBytes, bool (ObjectReader::*entry)(T&)) {
        // Checks the tag, sizes the array, then fills the records in place through the given
        // member function. The records therefore exist with default values before their data
        // arrives, and after a failure the rest stay that way.
        if (!Tag(tag) || !Records(records, itemBytes))
            return false;
        for (T& record : records)
            if (!(this->*entry)(record))
                return false;
        return true;
    }

    bool Object(ObjectData& object) {
        if (!Tag(kTagObject) || !m_reader.Vec3(object.origin))
            return false;
        if (!Section(kTagPrototypes, object.prototypes, kMinPrototypeBytes, &ObjectReader::Prototype))
            return false;
        // Raises the floor for meshes from 48 to 50 bytes in version 0, matching what
        // SkipVersion0Bytes consumes for each entry.
        const uint64_t extra = m_version == 0 ? 2 : 0;
        // Each group is stored whole, with meshes, trees and then its bounds, before the next one
        // begins.
        for (uint32_t group = 0; group < ObjectData::kGroupCount; ++group) {
            if (!Section(kTagMeshes, object.meshes[group], kMinMeshBytes + extra, &ObjectReader::Mesh) ||
                !Section(kTagTrees, object.trees[group], kMinTreeBytes + extra, &ObjectReader::Tree) ||
                !m_reader.Vec3(object.boundsMin[group]) || !m_reader.Vec3(object.boundsMax[group]))
                return false;
        }
        // Sections are compulsory even when empty: a tag with count 0 must still be there. The
        // closing tag comes after the collision shape, and nothing beyond it is read.
        return Section(kTagOccluders, object.occluders, kMinOccluderBytes, &ObjectReader::Occluder) &&
               Section(kTagEffects, object.effects, kMinEffectBytes, &ObjectReader::Effect) &&
               Section(kTagLights, object.lights, kMinLightBytes, &ObjectReader::Light) &&
               Section(kTagSounds, object.sounds, kMinSoundBytes, &ObjectReader::Sound) &&
               Section(kTagNavMeshes, object.navMeshes, kMinNavMeshBytes, &ObjectReader::NavMesh) &&
               Ref(object.collisionShape) && Tag(kTagEnd);
    }

private:
    // Held by reference, so the stream must outlive the reader.
    BinaryStream& m_stream;
    NavRecordReader m_reader;
    RsCacheHelper m_helper;
    uint32_t m_version;
};

// Mirrors ObjectReader field by field. The methods return nothing; failures collect in m_ok and
// m_writer, so the caller has to ask Ok once the object is written.
class ObjectWriter {
public:
    explicit ObjectWriter(BinaryStream& stream) : m_stream(stream), m_writer(stream) {}

    // Two sources are joined: m_ok covers strings and references written straight to the stream,
    // and m_writer covers the numbers.
    bool Ok() const { return m_ok && m_writer.Ok(); }

    void Placement(const ObjectPlacement& placement) {
        for (float value : placement.values)
            m_writer.Float(value);
        m_writer.U32(placement.words[0]);
        m_writer.U32(placement.words[1]);
    }
    // A string, or the length 0 alone for none.
    void String(const char* text) { m_ok = m_ok && m_stream.WriteString(text) > 0; }
    // After one failed string or reference, later ones are skipped, since m_ok is tested first.
    void Ref(uint32_t ref) { m_ok = m_ok && m_helper.WriteRef(m_stream, ref); }
    void Floats(const float* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            m_writer.Float(values[i]);
    }
    void Words(const uint32_t* values, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            m_writer.U32(values[i]);
    }

    void Prototype(const ObjectPrototypeRecord& record) {
        Placement(record.placement);
        String(record.name.IsEmpty() ? "" : record.name.CStr());
        // The type needs its namespace here because the member function String hides it inside
        // this class.
        const Yx::String text = PrototypeToText(record.prototype.Get());
        // Text of fewer than two characters is stored as empty, which gives no prototype when read
        // back.
        String(text.Length() < 2 ? "" : text.CStr());
    }
    void Mesh(const ObjectMeshRecord& record) {
        Placement(record.placement);
        // No padding follows the reference, unlike in version 0, so the version word written by
        // Object must tell the reader not to skip any.
        Ref(record.meshSet.Value());
        m_writer.U32(record.value);
    }
    void Tree(const ObjectTreeRecord& record) {
        Placement(record.placement);
        Ref(record.meshSet.Value());
        Floats(record.values, ObjectTreeRecord::kValueCount);
    }
    void Occluder(const ObjectOccluderRecord& record) {
        Placement(record.placement);
        Floats(record.matrix, 16);
        Words(record.words, 3);
    }
    void Effect(const ObjectEffectRecord& record) {
        Placement(record.placement);
        String(record.effect.GetName().CStr());
        m_writer.U32(record.value);
    }
    void Light(const ObjectLightRecord& record) {
        Placement(record.placement);
        Ref(record.texture.Value());
        m_writer.Vec3(record.vector0);
        m_writer.Vec3(record.vector1);
        Words(record.words0, 3);
        m_writer.U8(record.bytes[0]);
        m_writer.U8(record.bytes[1]);
        m_writer.Vec3(record.vector2);
        Words(record.words1, 3);
        m_writer.Vec3(record.vector3);
        m_writer.Vec3(record.vector4);
        Words(record.words2, 3);
        m_writer.U32(record.word3);
    }
    void Sound(const ObjectSoundRecord& record) {
        Placement(record.placement);
        String(record.name.IsEmpty() ? "" : record.name.CStr());
    }
    void NavMesh(const ObjectNavMeshRecord& record) {
        Placement(record.placement);
        // A valid mesh reference supplies the name, and the name kept from loading is the
        // fallback. With neither, name stays null and just the length 0 is written.
        const char* name = record.mesh.IsValid() ? record.mesh.GetName() : nullptr;
        if (name == nullptr && !record.name.IsEmpty())
            name = record.name.CStr();
        String(name);
    }

    template <class T>
    void Section(uint32_t tag, const Array<T>& records, void (ObjectWriter::*entry)(const T&)) {
        // The count goes out before the entries so the reader can weigh it against the data left
        // before allocating.
        m_writer.U32(tag);
        m_writer.U32(records.Count());
        for (const T& record : records)
            (this->*entry)(record);
    }

    void Object(const ObjectData& object) {
        // Must come first: Read takes this word before it makes an ObjectReader, which needs the
        // version to know the layout.
        m_writer.U32(ObjectData::kVersion);
        m_writer.U32(kTagObject);
        m_writer.Vec3(object.origin);
        Section(kTagPrototypes, object.prototypes, &ObjectWriter::Prototype);
        for (uint32_t group = 0; group < ObjectData::kGroupCount; ++group) {
            Section(kTagMeshes, object.meshes[group], &ObjectWriter::Mesh);
            Section(kTagTrees, object.trees[group], &ObjectWriter::Tree);
            m_writer.Vec3(object.boundsMin[group]);
            m_writer.Vec3(object.boundsMax[group]);
        }
        Section(kTagOccluders, object.occluders, &ObjectWriter::Occluder);
        Section(kTagEffects, object.effects, &ObjectWriter::Effect);
        Section(kTagLights, object.lights, &ObjectWriter::Light);
        Section(kTagSounds, object.sounds, &ObjectWriter::Sound);
        Section(kTagNavMeshes, object.navMeshes, &ObjectWriter::NavMesh);
        Ref(object.collisionShape.Value());
        m_writer.U32(kTagEnd);
    }

private:
    BinaryStream& m_stream;
    NavRecordWriter m_writer;
    RsCacheHelper m_helper;
    bool m_ok = true;
};

}  // namespace

// The shared empty list: this type declares no attributes of its own.
const AttributeList& NavMeshData::GetAttributeList() { return EmptyAttributeList(); }

Rs_Descriptor& NavMeshData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"NavMeshData",
                                    "NvMsh",
                                    "Navigation Mesh",
                                    8,
                                    kRsCategoryGameData,
                                    kRsFlagNoCacheWrite | kRsFlagUnloadUnreferenced,
                                    5,
                                    kRsKindTextRecord,
                                    &RsRecordManager<NavMeshData>(kMEMTAG_GameRsrc)};
    // Registered as a text record with the general record manager, while ObjectData has a binary
    // form and a manager of its own. The static makes this happen once.
    static Rs_Descriptor& registered = RsTextRecord<NavMeshData, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registers the type at start-up, whether or not other code asks for its descriptor.
[[maybe_unused]] static const Rs_Descriptor& s_navMeshDataDescriptor = NavMeshData::StaticRsDescriptor();

Rs_Descriptor& ObjectData::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"ObjectData", "ObjDt",       "Object Data",       0, kRsCategoryWorld, 0x120,
                                    25,           kRsKindBinary, &ObjectDataManager()};
    // The first null stands where NavigationSystemGraph passes its attribute getter; ObjectData
    // registers none.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, nullptr, nullptr, nullptr);
    return registered;
}

[[maybe_unused]] static const Rs_Descriptor& s_objectDataDescriptor = ObjectData::StaticRsDescriptor();

// Adds up record counts times fixed sizes per kind, in 64 bits so that large counts cannot wrap. A
// new record array has to be added here as well.
uint64_t ObjectData::ReportedSize() const {
    uint64_t size = kBaseSize;
    size += uint64_t(kPrototypeSize) * prototypes.Count() + uint64_t(kEffectSize) * effects.Count() +
            uint64_t(kNavMeshSize) * navMeshes.Count();
    size += uint64_t(kLightSize) * lights.Count() + uint64_t(kSoundSize) * sounds.Count() +
            uint64_t(kOccluderSize) * occluders.Count();
    for (uint32_t group = 0; group < kGroupCount; ++group)
        size += uint64_t(kMeshSize) * meshes[group].Count() + uint64_t(kTreeSize) * trees[group].Count();
    return size;
}

void* ObjectDataRsManager::CreateObject(const Rs_Descriptor&) {
    void* block = Memory::New(sizeof(ObjectData), kMEMTAG_Navigation);
    if (block == nullptr)
        return nullptr;
    // The group arrays get their tag while still empty, so that the sizing in
    // ObjectReader::Records allocates under it.
    auto* object = new (block) ObjectData();
    for (uint32_t group = 0; group < ObjectData::kGroupCount; ++group) {
        object->meshes[group].SetTag(kMEMTAG_Navigation);
        object->trees[group].SetTag(kMEMTAG_Navigation);
    }
    return object;
}

void ObjectDataRsManager::DestroyObject(const Rs_Descriptor&, void* instance) {
    if (instance == nullptr)
        return;
    // The block came from Memory::New, so the destructor is called by hand before the block is
    // freed.
    static_cast<ObjectData*>(instance)->~ObjectData();
    Memory::Free(instance);
}

// Uses just the data file. Read creates the object itself and cleans up on failure, so null is
// passed on without further work.
void* ObjectDataRsManager::ConstructFromData(RsCacheHelper&, const Rs_Descriptor&, const RsHashRecord*, File*,
                                             File* data, RsFile*) {
    if (data == nullptr)
        return nullptr;
    BinaryStream stream(*data, false);
    return Read(stream);
}

void ObjectDataRsManager::WriteMunged(void* instance, const Rs_Descriptor&, File& out) {
    if (instance == nullptr)
        return;
    BinaryStream stream(out, false);
    Write(stream, *static_cast<const ObjectData*>(instance));
}

// Returns a new object that must be released through DestroyObject, or null after a refusal or a
// failed allocation.
ObjectData* ObjectDataRsManager::Read(BinaryStream& stream) {
    Rs_Descriptor& descriptor = ObjectData::StaticRsDescriptor();
    // A separate reader takes the version, since ObjectReader needs it on construction. Both use
    // the same stream, so ObjectReader carries on right after this word.
    NavRecordReader versionReader(stream);
    uint32_t version = 0;
    if (!versionReader.U32(version)) {
        Trace::Printf(TT_SAI, TL_Error, "ObjectData: refused: %s", versionReader.Why());
        return nullptr;
    }
    // Older versions are accepted and handled by ObjectReader; a newer one may have a layout it
    // cannot follow, so it is refused before anything is allocated.
    if (version > ObjectData::kVersion) {
        Trace::Printf(TT_SAI, TL_Error, "ObjectData: refused: version %u is newer than %u", version,
                      ObjectData::kVersion);
        return nullptr;
    }
    auto* object = static_cast<ObjectData*>(ObjectDataManager().CreateObject(descriptor));
    if (object == nullptr)
        return nullptr;
    ObjectReader reader(stream, version);
    if (!reader.Object(*object)) {
        Trace::Printf(TT_SAI, TL_Error, "ObjectData: refused: %s", reader.Reader().Why());
        // Releases the records filled before the failure, so a partly read object never reaches
        // the caller.
        ObjectDataManager().DestroyObject(descriptor, object);
        return nullptr;
    }
    return object;
}

// On false the stream may already hold part of an object, because the outcome is known only after
// all sections have been tried.
bool ObjectDataRsManager::Write(BinaryStream& stream, const ObjectData& object) {
    ObjectWriter writer(stream);
    writer.Object(object);
    return writer.Ok();
}

}  // namespace Yx
