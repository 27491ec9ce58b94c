#include "platform/flash/kit_file.h"

#include <cstdint>
#include <limits>

namespace Yx::flashkit {
namespace {

int32_t Narrow(int64_t value) {
    return value < 0 || value > std::numeric_limits<int32_t>::max() ? -1 : int32_t(value);
}

}  // namespace

int32_t File::Tell() { return Narrow(Tell64()); }

int32_t File::Length() { return Narrow(Length64()); }

int32_t File::Write(const uint8_t*, int32_t) { return -1; }

int32_t File::SkipBytes(int32_t bytes) { return Seek64(bytes, kSeekCurrent) < 0 ? -1 : bytes; }

int32_t File::BytesAvailable() {
    const int64_t length = Length64();
    const int64_t position = Tell64();
    if (length < 0 || position < 0 || position > length)
        return 0;
    const int64_t left = length - position;
    return left > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(left);
}

int32_t File::Seek(int32_t offset, SeekOrigin origin) { return Narrow(Seek64(offset, origin)); }

}  // namespace Yx::flashkit
