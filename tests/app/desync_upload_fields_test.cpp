/*
 * Checks how the network settings and the player's consent become the settings of a desync upload.
 * Both tests fill a NetworkSettings, pass it through FillDesyncUploadFields and look at the
 * DesyncUploadSettings that come out. The first follows the choice of password and the on/off
 * switch, the second the check of the host name. An upload is enabled only with consent and a host
 * that passes IsUploadHost; the other fields are filled in even when it stays off.
 */
#include "app/desync_upload_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "app/app_config.h"
#include "sim/lockstep/desync_upload.h"
#include "support/test_support.h"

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
        // An old value that has to be overwritten in every case, also where the expected password
        // is empty.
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

// The host goes into the upload's URL: only a host name or an address
// enables the upload; anything else turns it off with a warning that does
// not repeat the host (it may hold credentials).
TEST(DesyncUploadFields, OnlyAHostNameOrAddressEnablesTheUpload) {
    // The pair of 63-character labels is accepted and a label of 64 is refused, which is the DNS
    // limit for one label. An IPv6 address needs its brackets, and neither a port nor a user may
    // come along with the host.
    const struct {
        std::string host;
        bool valid;
    } cases[] = {
        {"logs.example", true},
        {"localhost", true},
        {"127.0.0.1", true},
        {"a-b.c9", true},
        {"[::1]", true},
        {"[2001:db8::8a2e:370:7334]", true},
        {std::string(63, 'a') + "." + std::string(63, 'b'), true},
        {"user:secret@logs.example", false},
        {"logs.example/evil", false},
        {"logs.example -T /etc/passwd", false},
        {"logs.example:21", false},
        {"logs.example%2f", false},
        {"-lead.example", false},
        {"trail-.example", false},
        {"a..b", false},
        {".example", false},
        {"example.", false},
        {"[::1", false},
        {"[]", false},
        {"[zz::1]", false},
        {"[::1]@x", false},
        {std::string(64, 'a') + ".example", false},
        {std::string(254, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        NetworkSettings network;
        network.uploadHost = c.host.c_str();
        DesyncUploadSettings upload;
        // The capture has to exist before the call, since the warning is logged while the fields
        // are filled.
        test::TraceCapture trace;
        FillDesyncUploadFields(network, true, upload);
        EXPECT_EQ(IsUploadHost(network.uploadHost), c.valid);
        EXPECT_EQ(upload.enabled, c.valid);
        EXPECT_EQ(trace.Contains("UploadHost is no host name or address: desync uploads are off"), !c.valid);
        // Only the host with credentials contains this word, so the check would catch a warning
        // that quotes the host.
        EXPECT_FALSE(trace.Contains("secret"));
    }
}

}  // namespace
}  // namespace Yx
