// Fuzz target of the save container reader: any input is read as a save
// file of each layout. No read may crash, allocate beyond the checked
// bounds or read past the input; a payload read writes a container that
// reads back to the same payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "core/stream.h"
#include "profile/save_container.h"

namespace {

using namespace Yx;

constexpr uint32_t kMagic = SaveContainer::Magic("GSxY");
constexpr uint32_t kVersion = 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Files of this kind start with the magic; give most inputs a valid one
    // so the fuzzer spends its time past the first word.
    uint8_t* file = static_cast<uint8_t*>(std::malloc(size + 4));
    if (file == nullptr)
        return 0;
    for (int i = 0; i < 4; ++i)
        file[i] = uint8_t(kMagic >> (8 * i));
    if (size != 0)
        std::memcpy(file + 4, data, size);
    for (const auto& [bytes, length] :
         {std::pair{data, size}, std::pair{static_cast<const uint8_t*>(file), size + 4}}) {
        MemReader reader(bytes, length);
        String payload;
        if (SaveContainer::Read(reader, kMagic, kVersion, payload) != kSAVE_Ok)
            continue;
        ArrayWriter writer;
        if (!SaveContainer::Write(writer, kMagic, kVersion, payload))
            std::abort();
        MemReader again(writer.Bytes().Data(), writer.Bytes().Count());
        String back;
        if (SaveContainer::Read(again, kMagic, kVersion, back) != kSAVE_Ok || !(back == payload))
            std::abort();
    }
    std::free(file);
    return 0;
}
