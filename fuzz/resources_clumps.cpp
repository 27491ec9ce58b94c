// Fuzz target of the Main.Clumps reader: any input is read as a clumps file
// (without a resource core its members resolve to null). Nothing may crash,
// read past the input, allocate beyond it or leak; every clump kept has its
// ranges inside the member list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/trace.h"
#include "resources/rs_clump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Yx;
    static const bool quiet = (Trace::SetDebugOutput(false), true);
    (void)quiet;
    if (RsClump::LoadClumps(data, size)) {
        const uint32_t members = RsClump::MemberArrayCount();
        for (uint32_t c = 0; c < RsClump::ClumpCount(); ++c) {
            const RsClump* clump = RsClump::At(c);
            uint64_t total = 0;
            for (const uint32_t range : clump->ranges) {
                if (uint64_t(range >> 8) + (range & 0xFF) > members)
                    std::abort();
                total += range & 0xFF;
            }
            if (total != clump->memberCount || RsClump::GetMember(*clump, clump->memberCount).IsValid())
                std::abort();
        }
    }
    RsClump::Shutdown();
    return 0;
}
