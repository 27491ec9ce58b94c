/*
 * Holds statistics rows, merges them and converts them to and from bytes. A row keeps its values
 * in a hash table and their order in a separate key array; SetValue updates both, and writing and
 * merging walk the array and look the values up. Serialize works in both directions: the writer
 * checks limits before narrowing numbers to single bytes, and the reader empties the object first
 * and again on failure.
 */
#include "net/net_stat_row.h"

#include "core/stream.h"
#include "core/trace.h"
#include "net/net_message.h"

namespace Yx {

namespace {

// The fewest bytes of one value and of one row in the byte forms.
constexpr uint32_t kMinValueBytes = 4;
// The flag, value, kind and count take 1 + 4 + 1 + 1 = 7 bytes, which leaves 4 for the shortest
// name.
constexpr uint32_t kMinRowBytes = 11;

bool RefuseWrite(const char* what, uint32_t count, uint32_t limit) {
    Trace::Printf(TT_Net, TL_Error, "%s: %u is above the byte form's limit of %u", what, count, limit);
    return false;
}

}  // namespace

void NetStatRow::Clear() {
    hasUser = false;
    user = 0;
    name.Clear();
    value = 0;
    kind = 0;
    values.Clear();
    keys.Clear();
}

void NetStatRow::SetUser(const uint64_t* id) {
    hasUser = id != nullptr;
    user = id != nullptr ? *id : 0;
}

// Set answers true for a new key, so replacing a value keeps the key's first position and adds no
// second entry.
void NetStatRow::SetValue(uint32_t key, const NetTypedParam& param) {
    if (values.Set(key, param))
        keys.PushBack(key);
}

const NetTypedParam* NetStatRow::FindValue(uint32_t key) const { return values.Find(key); }

bool NetStatRow::Serialize(Stream& stream) {
    if (stream.IsWriting()) {
        if (keys.Count() > kMaxValues)
            return RefuseWrite("NetStatRow values", keys.Count(), kMaxValues);
        // All values are checked before the first byte goes out, so a refused value leaves the
        // stream untouched. The null check here also covers the dereference in the writing loop
        // below.
        for (uint32_t key : keys) {
            const NetTypedParam* param = values.Find(key);
            // The key is written as one byte: 256 would come back as 0.
            if (key > kMaxKey)
                return RefuseWrite("NetStatRow key", key, kMaxKey);
            if (param == nullptr || param->data.Count() > kMaxValueBytes)
                return RefuseWrite("NetStatRow value bytes", param != nullptr ? param->data.Count() : 0,
                                   kMaxValueBytes);
        }
        uint8_t present = hasUser ? 1 : 0;
        uint8_t count = uint8_t(keys.Count());
        bool ok = stream.SerializeU8(present) && (!hasUser || stream.SerializeU64(user)) &&
                  SerializeCappedString(stream, name, kNetMaxNameChars, "NetStatRow name") &&
                  stream.SerializeU32(value) && stream.SerializeU8(kind) && stream.SerializeU8(count);
        for (uint32_t key : keys) {
            NetTypedParam& param = *values.Find(key);
            uint8_t keyByte = uint8_t(key);
            uint8_t type = uint8_t(param.type);
            uint8_t length = uint8_t(param.data.Count());
            uint8_t op = uint8_t(param.op);
            ok = ok && stream.SerializeU8(keyByte) && stream.SerializeU8(type) && stream.SerializeU8(length) &&
                 (length == 0 || stream.Serialize(param.data.Data(), length)) && stream.SerializeU8(op);
        }
        return ok;
    }

    Clear();
    uint8_t present = 0;
    uint8_t count = 0;
    bool ok = stream.SerializeU8(present) && (present == 0 || stream.SerializeU64(user)) &&
              SerializeCappedString(stream, name, kNetMaxNameChars, "NetStatRow name") && stream.SerializeU32(value) &&
              stream.SerializeU8(kind) && stream.SerializeU8(count) &&
              NetCountFits(stream, count, kMinValueBytes, kMaxValues, "NetStatRow values");
    hasUser = present != 0;
    // The length is read from one byte, so it cannot pass the 255 bytes of this buffer.
    uint8_t bytes[kMaxValueBytes];
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint8_t key = 0;
        uint8_t type = 0;
        uint8_t length = 0;
        uint8_t op = 0;
        ok = stream.SerializeU8(key) && stream.SerializeU8(type) && stream.SerializeU8(length) &&
             (length == 0 || stream.Serialize(bytes, length)) && stream.SerializeU8(op);
        NetTypedParam param;
        // A value that Set refuses is left out and the row reads on. A repeated key replaces the
        // earlier value, so the row can end with fewer values than the count byte said.
        if (ok && param.Set(type, bytes, length, op))
            SetValue(key, param);
    }
    if (!ok) {
        Trace::Printf(TT_Net, TL_Warning, "NetStatRow: a row that runs short is dropped");
        Clear();
    }
    return ok;
}

// On a match the held row keeps its own name and value; just the keyed values are taken over. Held
// keys 1 and 2 merged with 2 and 5 give 1, 2, 5, with 2 taken from the new row.
void NetStatRowList::Merge(const NetStatRow& row) {
    if (row.hasUser) {
        for (NetStatRow& held : rows) {
            if (held.hasUser && held.user == row.user && held.kind == row.kind) {
                for (uint32_t key : row.keys)
                    held.SetValue(key, *row.values.Find(key));
                return;
            }
        }
    }
    rows.PushBack(row);
}

NetStatRow* NetStatRowList::FindMatchRow() {
    for (NetStatRow& row : rows)
        if (row.kind == 0)
            return &row;
    return nullptr;
}

bool NetStatRowList::Serialize(Stream& stream) {
    if (stream.IsWriting()) {
        if (rows.Count() > kMaxRows)
            return RefuseWrite("NetStatRowList rows", rows.Count(), kMaxRows);
        uint8_t count = uint8_t(rows.Count());
        bool ok = stream.SerializeU8(header[0]) && stream.SerializeU8(header[1]) && stream.SerializeU8(count);
        // A row refused here comes after the header and earlier rows were written, so on false the
        // stream holds an incomplete list.
        for (NetStatRow& row : rows)
            ok = ok && row.Serialize(stream);
        return ok;
    }
    rows.Clear();
    uint8_t count = 0;
    // The count is checked against the stream and the cap before TryResize allocates rows for it.
    bool ok = stream.SerializeU8(header[0]) && stream.SerializeU8(header[1]) && stream.SerializeU8(count) &&
              NetCountFits(stream, count, kMinRowBytes, kMaxRows, "NetStatRowList rows") && rows.TryResize(count);
    for (uint32_t i = 0; ok && i < rows.Count(); ++i)
        ok = rows[i].Serialize(stream);
    // One bad row empties the whole list, while the header bytes keep what was read.
    if (!ok)
        rows.Clear();
    return ok;
}

}  // namespace Yx
