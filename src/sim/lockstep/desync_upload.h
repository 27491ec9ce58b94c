// The upload of a desync log to the developers' FTP endpoint: a thread of its
// own compresses the log (zlib) next to itself as "<log>_upload.z" and sends
// that file under the log's own name, so that the game never waits for the
// network.
//
// The thread owns a copy of everything it needs (the settings and the log's
// name): the session that started it may be gone long before it ends.
// Credentials go to the transfer library as options, never into the URL or a
// log line. Uploads of the process are serialised by one lock.
//
// Threading: StartDesyncUpload on any thread; the body runs on "Upload
// Thread".
#pragma once
#include <cstdint>

#include "core/string.h"

namespace Yx {

class Thread;

struct DesyncUploadSettings {
    // The player's consent: nothing is sent while it is off.
    bool enabled = false;
    int32_t port = 2126;
    // Empty user: an anonymous login.
    String user;
    String password;
    String host;
    // The control and data connections must switch to TLS; a server that
    // cannot is not sent anything. Off only for a trusted local server.
    bool requireTls = true;
};

// How an upload ended: the thread's exit code.
enum DesyncUploadResult : int32_t {
    kDesyncUpload_Sent = 0,
    kDesyncUpload_NoLog = 1,        // the log could not be read (or is empty)
    kDesyncUpload_Compression = 2,  // memory, compression or the compressed file
    kDesyncUpload_Transfer = 3,     // the transfer failed; the compressed file stays
    kDesyncUpload_BadHost = 4,      // the host is no host name or address; nothing is read
};

// Whether host may go into the upload's URL as its host: a host name
// (dot-separated labels of letters, digits and inner hyphens, 253
// characters at most) or an address (IPv4 in dots, IPv6 in brackets).
// Anything that would change what the URL says ('@', '/', ':', '%', spaces)
// is not.
bool IsUploadHost(const String& host);

// The compressed copy of logName (a path under the write root).
String DesyncUploadFileName(const String& logName);

// Starts and answers the thread that uploads logName (a path under the write
// root); the caller owns the Thread and may delete it while the body runs.
// Null when settings.enabled is off or the thread cannot be made.
Thread* StartDesyncUpload(const DesyncUploadSettings& settings, const String& logName);

// The body alone, on the calling thread (what the thread runs). A host that
// IsUploadHost refuses ends it first, logged without the host's text.
DesyncUploadResult RunDesyncUpload(const DesyncUploadSettings& settings, const String& logName);

}  // namespace Yx
