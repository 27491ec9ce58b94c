#include "app/desync_upload_fields.h"

#include <gtest/gtest.h>

#include "app/app_config.h"
#include "sim/lockstep/desync_upload.h"

namespace Yx {
namespace {

TEST(DesyncUploadFields, PasswordUserHostAndConsent) {
    struct Case {
        const char* what;
        const char* password;
        bool usePassword;
        const char* host;
        bool consent;
        const char* expectedPassword;
        bool enabled;
    };
    const Case cases[] = {
        {"empty password takes the configured default", "", true, "logs.example", true, "cobalt_ferns", true},
        {"a given password wins", "pw", true, "logs.example", true, "pw", true},
        {"no password wanted", "", false, "logs.example", true, "", true},
        {"no consent sends nothing", "", true, "logs.example", false, "cobalt_ferns", false},
        {"no host sends nothing", "", true, "", true, "cobalt_ferns", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkSettings network;
        network.uploadPassword = c.password;
        network.uploadUsePassword = c.usePassword;
        network.uploadHost = c.host;
        network.uploadPort = 2127;
        DesyncUploadSettings upload;
        upload.password = "stale";
        FillDesyncUploadFields(network, c.consent, upload);
        EXPECT_STREQ(upload.password.CStr(), c.expectedPassword);
        EXPECT_STREQ(upload.user.CStr(), "hexmarch");
        EXPECT_STREQ(upload.host.CStr(), c.host);
        EXPECT_EQ(upload.port, 2127);
        EXPECT_EQ(upload.enabled, c.enabled);
        EXPECT_TRUE(upload.requireTls);
    }
}

}  // namespace
}  // namespace Yx
