/*
 * Loads, checks and writes attachment point tables in two forms. Text goes through the registered
 * record descriptor with CheckIndices as its hook, which drops bad indices and keeps the table;
 * binary goes through ReadBinary and ReadTable, which refuse the whole table instead. Both judge
 * an index by GetPoint. WriteBinary and ReadTable must agree on the order of words and of Names,
 * since the binary data carries no tags to resynchronise on.
 */
#include "animation/attachment_point_table.h"

#include <bit>

#include "core/memory_tag.h"
#include "core/trace.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredTableSize = 44;
constexpr uint64_t kPointBytes = 6 * 4;

// Reports once per table with the total, not once per index.
void CheckIndices(AttachmentPointTable& table, TextInputDataStream& stream) {
    if (const uint32_t dropped = table.DropBadIndices())
        stream.ReportError("IndexHashTable: %u group indices name no attachment point and were dropped", dropped);
}

bool ReadWord(BinaryStream& stream, uint32_t& out) { return stream.ReadU32(out) == 1; }

bool ReadFloat(BinaryStream& stream, float& out) {
    uint32_t bits = 0;
    if (!ReadWord(stream, bits))
        return false;
    out = std::bit_cast<float>(bits);
    return true;
}

// The body of ReadBinary; the reason of the first failure in why.
bool ReadTable(BinaryStream& stream, ImageNameReader& names, AttachmentPointTable& table, const char*& why) {
    uint32_t groupCount = 0;
    if (!ReadWord(stream, groupCount))
        return (why = "the data ends early", false);
    // A group takes at least 4 bytes, for its index count, and one Name. The product is taken in
    // 64 bits because 0x40000000 groups would wrap to 0 in 32 bits and pass the check.
    if (uint64_t(groupCount) * 4 > stream.BytesLeft() || groupCount > names.Left())
        return (why = "the group count exceeds the data or the name list", false);
    if (!table.indexHashTable.Reserve(groupCount))
        return (why = "out of memory", false);
    for (uint32_t group = 0; group < groupCount; ++group) {
        uint32_t indexCount = 0;
        if (!ReadWord(stream, indexCount))
            return (why = "the data ends early", false);
        if (uint64_t(indexCount) * 4 > stream.BytesLeft())
            return (why = "an index count exceeds the data", false);
        Array<int32_t> indices(kMEMTAG_AnimData);
        if (!indices.TryResize(indexCount))
            return (why = "out of memory", false);
        for (int32_t& index : indices) {
            uint32_t word = 0;
            if (!ReadWord(stream, word))
                return (why = "the data ends early", false);
            index = int32_t(word);
        }
        Name key;
        names.Take(key);  // counted above
        // The entry has to exist before the result of Find is dereferenced. When a key occurs
        // twice, the later array replaces the earlier one.
        if (table.indexHashTable.FindOrInsert(key) == nullptr)
            return (why = "out of memory", false);
        *table.indexHashTable.Find(key) = static_cast<Array<int32_t>&&>(indices);
    }
    uint32_t pointCount = 0;
    if (!ReadWord(stream, pointCount))
        return (why = "the data ends early", false);
    // The group keys are already taken, so names.Left() is what remains for the joints. At 24
    // bytes a point, 178956971 points would wrap to 8 bytes in 32-bit arithmetic.
    if (uint64_t(pointCount) * kPointBytes > stream.BytesLeft() || pointCount > names.Left())
        return (why = "the point count exceeds the data or the name list", false);
    if (!table.attachmentPoints.TryResize(pointCount))
        return (why = "out of memory", false);
    for (AttachmentPoint& point : table.attachmentPoints) {
        vec3& position = point.Get<1>();
        Euler& rotation = point.Get<2>();
        if (!ReadFloat(stream, position.x) || !ReadFloat(stream, position.y) || !ReadFloat(stream, position.z) ||
            !ReadFloat(stream, rotation.x) || !ReadFloat(stream, rotation.y) || !ReadFloat(stream, rotation.z))
            return (why = "the data ends early", false);
        names.Take(point.Get<0>());
    }
    // Groups precede points in the data, so indices can be checked only now that both are in. With
    // 3 points, index 3 fails here.
    if (!table.Validate())
        return (why = "a group index names no attachment point", false);
    return true;
}

}  // namespace

YX_RECORD_DEFINE(AttachmentPointTable)

const AttributeList& AttachmentPointTable::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AttachmentPointTable, Object>([](AttributeDeclarer<AttachmentPointTable>& d) {
        d.Member("IndexHashTable", &AttachmentPointTable::indexHashTable)
            .SetDescription("Hash table into arrays of indices using a Name as key.");
        d.Member("AttachmentPoints", &AttachmentPointTable::attachmentPoints)
            .SetDescription("The attachment points composed of joint name, position and euler angles.");
    });
}

// Both locals are built on the first call and later calls return the same descriptor, so other
// static initialisers can call this without depending on the order in which files are initialised.
Rs_Descriptor& AttachmentPointTable::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"AttachmentPointTable",
                                    "Atach",
                                    "Skeletal attachment points",
                                    kDeclaredTableSize,
                                    kRsCategoryAnimation,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &RsRecordManager<AttachmentPointTable>(kMEMTAG_AnimData)};
    static Rs_Descriptor& registered =
        RsTextRecord<AttachmentPointTable, RsTextForm::Record, &CheckIndices>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_attachmentPointTableDescriptor =
    AttachmentPointTable::StaticRsDescriptor();

// Stops at the first bad index and changes nothing. A table without groups passes, and so does a
// group without indices.
bool AttachmentPointTable::Validate() const {
    for (const auto& group : indexHashTable)
        for (int32_t index : group.value)
            if (GetPoint(index) == nullptr)
                return false;
    return true;
}

uint32_t AttachmentPointTable::DropBadIndices() {
    uint32_t dropped = 0;
    for (auto& group : indexHashTable) {
        Array<int32_t>& indices = group.value;
        // Counting down keeps the walk right during removal, as whatever moves into place i was
        // already checked. For [0, 7, 2] with 3 points, 7 goes at i = 1 and the count rises by 1.
        // A group that loses all its indices stays in the table, empty, and FindGroup still finds
        // it.
        for (uint32_t i = indices.Count(); i-- > 0;) {
            if (GetPoint(indices[i]) == nullptr) {
                indices.RemoveAt(i);
                ++dropped;
            }
        }
    }
    return dropped;
}

// ReadTable fills out as it goes, so a late failure leaves groups behind; emptying both containers
// keeps half a table from the caller. The stream and the name reader are not wound back.
bool AttachmentPointTable::ReadBinary(BinaryStream& stream, ImageNameReader& names, AttachmentPointTable& out) {
    const char* why = nullptr;
    if (ReadTable(stream, names, out, why))
        return true;
    Trace::Printf(TT_Anim, TL_Error, "AttachmentPointTable: refused: %s", why);
    out.indexHashTable.Clear();
    out.attachmentPoints.Clear();
    return false;
}

// Once a write fails, ok stays false and later writes are skipped, but names still receives every
// key and joint. Indices go out unchecked, so a table that fails Validate can be written and is
// then refused by ReadBinary.
bool AttachmentPointTable::WriteBinary(BinaryStream& stream, const AttachmentPointTable& table, Array<Name>& names) {
    bool ok = stream.WriteU32(table.indexHashTable.Count()) == 1;
    for (const auto& group : table.indexHashTable) {
        ok = ok && stream.WriteU32(group.value.Count()) == 1;
        for (int32_t index : group.value)
            ok = ok && stream.WriteU32(uint32_t(index)) == 1;
        names.PushBack(group.key);
    }
    ok = ok && stream.WriteU32(table.attachmentPoints.Count()) == 1;
    for (const AttachmentPoint& point : table.attachmentPoints) {
        const vec3& position = point.Get<1>();
        const Euler& rotation = point.Get<2>();
        for (float value : {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z})
            ok = ok && stream.WriteFloat(value) == 1;
        names.PushBack(point.Get<0>());
    }
    return ok;
}

}  // namespace Yx
