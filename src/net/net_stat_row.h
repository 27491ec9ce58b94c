// Statistics rows: one player's row of typed values (NetStatRow) and a list
// of rows (NetStatRowList), with their byte forms. A match result writes into
// the row of kind 0; leaderboard reads merge rows by user and kind.
//
// Byte-form limits: a row carries at most 255 values of at most 255 bytes
// under keys 0-255, a list at most 255 rows, a name at most
// kNetMaxNameChars characters; a writer refuses more (logged) rather than
// wrap a count or fold a key onto another, and a reader refuses a row or
// list that runs short (left empty).
//
// Plain data, copied deeply. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "net/net_typed_param.h"

namespace Yx {

class Stream;

struct NetStatRow {
    // Values, rows and data bytes of the byte forms, and the largest key.
    static constexpr uint32_t kMaxValues = 255;
    static constexpr uint32_t kMaxValueBytes = 255;
    static constexpr uint32_t kMaxKey = 255;

    bool hasUser = false;
    uint64_t user = 0;
    String name;
    // The global rank for rows read from a leaderboard.
    uint32_t value = 0;
    uint8_t kind = 0;
    HashTable<uint32_t, NetTypedParam> values{kMEMTAG_TitleMisc};
    // The keys of values in the order they were first set.
    Array<uint32_t> keys = Array<uint32_t>(kMEMTAG_TitleMisc);

    // Empties the values, the keys and the name, and clears the user.
    void Clear();
    // A copy of the id, or no user for null.
    void SetUser(const uint64_t* id);
    // Replaces the value under key (the key is appended when new).
    void SetValue(uint32_t key, const NetTypedParam& param);
    const NetTypedParam* FindValue(uint32_t key) const;

    // One byte 1 when a user id (8 bytes) follows, the name, the value (u32),
    // the kind, one byte with the number of values, then each value in key
    // order: key, type, length (one byte each), the bytes, the operator.
    // Reading clears the row first.
    bool Serialize(Stream& stream);
};

struct NetStatRowList {
    static constexpr uint32_t kMaxRows = 255;

    // Two header bytes: the first is the kind of the last leaderboard query.
    uint8_t header[2] = {};
    Array<NetStatRow> rows = Array<NetStatRow>(kMEMTAG_TitleMisc);

    void Clear() { rows.Clear(); }
    // When a row of the same user and kind exists, every value of row is set
    // into it in row's key order; otherwise a copy is appended. Rows without
    // a user never match.
    void Merge(const NetStatRow& row);
    // The first row of kind 0, or null.
    NetStatRow* FindMatchRow();
    // Row index, or null beyond the end.
    NetStatRow* RowAt(uint32_t index) { return index < rows.Count() ? &rows[index] : nullptr; }

    // The two header bytes, one byte with the row count, then each row.
    // Reading deletes every row first.
    bool Serialize(Stream& stream);
};

}  // namespace Yx
