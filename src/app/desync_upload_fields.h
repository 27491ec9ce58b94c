// The desync uploader's fields as the game fills them when a game starts.
#pragma once

namespace Yx {

struct DesyncUploadSettings;
struct NetworkSettings;

// port, user and host from the settings; the password is UploadPassword, or
// the configured default when that is empty and UploadUsePassword is set,
// else none. consent is the local profile's upload switch; without a host,
// or with one that is no host name or address (IsUploadHost; logged),
// nothing is enabled.
void FillDesyncUploadFields(const NetworkSettings& network, bool consent, DesyncUploadSettings& upload);

}  // namespace Yx
