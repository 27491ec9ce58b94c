// Fuzz target of the data digest's cache file (DataDigest.cache in the
// per-user folder, which anyone may edit): any input is read as the cache;
// the packs it reads are written and must read back the same, and write
// the same text again. No read may crash or read past the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "resources/rs_pack_digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx::rs_digest;
    const std::vector<CachedPack> packs = ParseDigestCache(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text = FormatDigestCache(packs);
    const std::vector<CachedPack> back = ParseDigestCache(text);
    if (back.size() != packs.size() || FormatDigestCache(back) != text)
        std::abort();
    for (size_t i = 0; i < packs.size(); ++i)
        if (back[i].path != packs[i].path || !(back[i].stamp == packs[i].stamp) || back[i].hash != packs[i].hash ||
            back[i].bytes != packs[i].bytes)
            std::abort();
    return 0;
}
