#include "net/net_settings.h"

namespace Yx {

namespace {

NetSettings& Record() {
    static NetSettings s_settings;
    return s_settings;
}

}  // namespace

const NetSettings& GetNetSettings() { return Record(); }

NetSettings SetNetSettings(const NetSettings& settings) {
    const NetSettings previous = Record();
    Record() = settings;
    return previous;
}

}  // namespace Yx
