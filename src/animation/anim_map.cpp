/*
 * Stores and restores a table from clip references to clip references in two forms, and answers
 * lookups in it. The text form goes through the TextValue specialization, for the one member the
 * attribute list declares; the binary form goes through ReadBinary and WriteBinary, which move raw
 * reference words. ReadBinary checks each word against the instance manager, so the animation rows
 * must exist before a map is read, or its entries are dropped.
 */
#include "animation/anim_map.h"

#include "core/trace.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: it seeds the type hash.
constexpr uint32_t kDeclaredMapSize = 32;

// The empty reference, or one that names an existing animation row.
bool IsStoredWordUsable(uint32_t word) {
    if (word == kRsNullRef)
        return true;
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    // The order matters: the word must be a valid reference before a row is taken from it, and the
    // row must exist before its descriptor is asked for. Without a manager, only the empty
    // reference passes.
    return manager != nullptr && RsRefIsValid(word) && manager->IsValidRow(RsRefRow(word)) &&
           manager->GetRowDescriptor(RsRefRow(word)) == &AnimResource::StaticRsDescriptor();
}

}  // namespace

bool TextValue<AnimMapTable>::Write(TextOutputDataStream& stream, const AnimMapTable& value) {
    if (!stream.BeginKeyedBlock())
        return false;
    bool ok = true;
    for (const auto& entry : value.table) {
        const char* name = entry.key.IsValid() ? entry.key.GetName() : nullptr;
        stream.WriteKey(name != nullptr ? name : "");
        // The write stands left of ok, so the entries after a failed one are still written and the
        // block is closed; the failure shows in the result alone.
        ok = TextValue<AnimRef>::Write(stream, entry.value) && ok;
    }
    stream.EndKeyedBlock();
    return ok;
}

bool TextValue<AnimMapTable>::Read(TextInputDataStream& stream, AnimMapTable& value) {
    return text_detail::ReadKeyedItems(stream, [&] {
        AnimRef key;
        if (!TextValue<AnimRef>::Read(stream, key))
            return false;
        stream.Expect(TextInputDataStream::kTOK_Equals);
        // A repeated key finds its existing slot, which the second value then overwrites.
        AnimRef* slot = value.table.FindOrInsert(key);
        if (slot == nullptr) {
            stream.ReportError("table cannot take another entry");
            return false;
        }
        return TextValue<AnimRef>::Read(stream, *slot);
    });
}

YX_RECORD_DEFINE(AnimMap)

const AttributeList& AnimMap::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AnimMap, Object>([](AttributeDeclarer<AnimMap>& d) { d.Member("Map", &AnimMap::map); });
}

Rs_Descriptor& AnimMap::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"AnimMap",
                                    "AnMap",
                                    "Animation Map",
                                    kDeclaredMapSize,
                                    kRsCategoryAnimation,
                                    0,
                                    1,
                                    kRsKindTextRecord,
                                    &RsRecordManager<AnimMap>(kMEMTAG_Container)};
    // Both statics are made on the first call, so a static initializer elsewhere may ask for the
    // descriptor before this file's own has run.
    static Rs_Descriptor& registered = RsTextRecord<AnimMap, RsTextForm::Record>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_animMapDescriptor = AnimMap::StaticRsDescriptor();

AnimRef AnimMap::Lookup(const AnimRef& master) const {
    const AnimRef* slave = map.table.Find(master);
    return slave != nullptr && slave->IsValid() ? *slave : AnimRef();
}

bool AnimMap::ReadBinary(BinaryStream& stream, AnimMap& out) {
    File& file = stream.GetFile();
    const int64_t left = file.GetSize() - file.Tell();
    uint32_t count = 0;
    // The size was taken before the count was read, hence the 4 bytes off. With 20 bytes left, 16
    // remain for entries: a count of 2 passes, 3 (24 bytes) is refused. The product is 64 bits
    // wide because a count of 0x20000001 times 8 would wrap to 8.
    if (stream.ReadU32(count) != 1 || uint64_t(count) * 8 > uint64_t(left > 4 ? left - 4 : 0)) {
        Trace::Printf(TT_Anim, TL_Error, "AnimMap: refused: the entry count exceeds the data");
        return false;
    }
    if (!out.map.table.Reserve(count)) {
        Trace::Printf(TT_Anim, TL_Error, "AnimMap: refused: out of memory");
        return false;
    }
    uint32_t dropped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t key = 0;
        uint32_t value = 0;
        if (stream.ReadU32(key) != 1 || stream.ReadU32(value) != 1) {
            Trace::Printf(TT_Anim, TL_Error, "AnimMap: refused: the data ends early");
            out.map.table.Clear();
            return false;
        }
        // Both words are already consumed here, so dropping an entry leaves the stream at the
        // start of the next.
        if (!IsStoredWordUsable(key) || !IsStoredWordUsable(value)) {
            ++dropped;
            continue;
        }
        out.map.table.Set(AnimRef(key), AnimRef(value));
    }
    if (dropped > 0)
        Trace::Printf(TT_Anim, TL_Error, "AnimMap: dropped %u entries whose words name no animation", dropped);
    return true;
}

bool AnimMap::WriteBinary(BinaryStream& stream, const AnimMap& map) {
    bool ok = stream.WriteU32(map.map.table.Count()) == 1;
    for (const auto& entry : map.map.table)
        ok = ok && stream.WriteU32(entry.key.Value()) == 1 && stream.WriteU32(entry.value.Value()) == 1;
    return ok;
}

}  // namespace Yx
