#include "app/desync_upload_fields.h"

#include "app/app_config.h"
#include "core/trace.h"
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
    // The host goes into the upload's URL: one that is no host name or
    // address (one with '@', '/' or spaces would change the URL) turns the
    // upload off. Not echoed: it may hold credentials.
    const bool hostGiven = !network.uploadHost.IsEmpty();
    const bool hostValid = hostGiven && IsUploadHost(network.uploadHost);
    if (hostGiven && !hostValid)
        Trace::Printf(TT_Net, TL_Warning, "UploadHost is no host name or address: desync uploads are off");
    upload.enabled = consent && hostValid;
}

}  // namespace Yx
