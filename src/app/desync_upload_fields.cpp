#include "app/desync_upload_fields.h"

#include "app/app_config.h"
#include "sim/lockstep/desync_upload.h"

namespace Yx {

void FillDesyncUploadFields(const NetworkSettings& network, bool consent, DesyncUploadSettings& upload) {
    upload.port = network.uploadPort;
    if (!network.uploadPassword.IsEmpty())
        upload.password = network.uploadPassword;
    else if (network.uploadUsePassword)
        upload.password = network.uploadDefaultPassword;
    else
        upload.password.Clear();
    upload.user = network.uploadUser;
    upload.host = network.uploadHost;
    upload.enabled = consent && !network.uploadHost.IsEmpty();
}

}  // namespace Yx
