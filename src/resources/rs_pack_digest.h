// The digest of the game data this process mounted, for the peers of a game
// to compare before they play together: every mounted pack but the language
// pack (a machine's own choice of texts and voices), in mount order, by its
// file name and the bytes of its index file (every entry's type, name,
// sizes and place).
//
// Threading: main thread, after the packs are mounted.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace Yx {

struct RsDataDigest {
    // One line per pack, "<name> <hash of its index> (<bytes> bytes)";
    // "no packs" when none is mounted (loose data).
    String text;
    uint32_t hash = 0;
};

RsDataDigest Rs_MountedDataDigest();

}  // namespace Yx
