// AttachmentPointTable: the places on a skeleton where other entities can
// be attached (resource "AttachmentPointTable", extension "Atach"). Each
// point is a joint (the empty Name: the entity's own transform) with a
// position and an Euler rotation in degrees in that joint's frame; groups
// map a Name to the indices of their points, in the group's order.
//
// Text form: the record's two attributes, IndexHashTable as
// { Group = [0, 2]; ... } and AttachmentPoints as [<Joint, <x, y, z>,
// <pitch, yaw, roll>>, ...]. Group indices that name no point are dropped
// with a reported error.
//
// Binary (preprocessed) form: the group count, then per group its index
// count and indices; the point count, then per point six floats (position,
// rotation); the group keys and then the joint Names come from the image's
// name list, one each in order. Counts are checked against the bytes and
// names left before anything is sized, and a table whose group indices
// name no point is refused with a log line.
//
// Ownership: the resource system owns loaded tables. Threading: read-only
// once loaded.
#pragma once
#include <cstdint>

#include "animation/image_name_list.h"
#include "core/array.h"
#include "core/euler.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/tuple.h"
#include "core/vec3.h"
#include "object/reflection/object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class BinaryStream;
class TextInputDataStream;

// Joint, position, rotation (degrees).
using AttachmentPoint = Tuple<Name, vec3, Euler>;

class AttachmentPointTable : public Object {
    YX_RECORD_DECLARE(AttachmentPointTable)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The indices of group, or null when there is no such group.
    const Array<int32_t>* FindGroup(const Name& group) const { return indexHashTable.Find(group); }
    uint32_t PointCount() const { return attachmentPoints.Count(); }
    // The point at index, or null outside the table.
    const AttachmentPoint* GetPoint(int32_t index) const {
        return index >= 0 && uint32_t(index) < attachmentPoints.Count() ? &attachmentPoints[uint32_t(index)] : nullptr;
    }
    // Whether every group index names a point.
    bool Validate() const;
    // Drops group indices that name no point; answers how many went.
    uint32_t DropBadIndices();

    // Reads the binary form into an empty table; false (logged, table
    // emptied) for data that fails a check.
    static bool ReadBinary(BinaryStream& stream, ImageNameReader& names, AttachmentPointTable& out);
    // Appends the Names the reader will take to names.
    static bool WriteBinary(BinaryStream& stream, const AttachmentPointTable& table, Array<Name>& names);

    HashTable<Name, Array<int32_t>> indexHashTable{kMEMTAG_AnimData};
    Array<AttachmentPoint> attachmentPoints{kMEMTAG_AnimData};
};

using AttachmentPointTableRef = RsRef<AttachmentPointTable>;

}  // namespace Yx
