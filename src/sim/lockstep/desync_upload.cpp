/*
 * Compresses a log with zlib into a file beside it and sends that file by FTP through libcurl, on
 * a thread of its own or on the caller's. RunDesyncUpload is the whole sequence: it checks the
 * host, takes the process-wide lock, then runs Compress and Transfer, which pass data to each
 * other through the file and not through memory. Each step ends the sequence with its own result
 * code when it fails. StartDesyncUpload wraps the sequence in a thread that owns a copy of the
 * settings and the name.
 */
#include "sim/lockstep/desync_upload.h"

#include <curl/curl.h>
#include <zlib.h>

#include <cctype>
#include <memory>

#include "core/memory.h"
#include "core/memory_tag.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"

namespace Yx {

namespace {

// One upload at a time in the process: the transfer library's global set-up
// and clean-up are not safe to run on two threads at once.
OsCriticalSection& UploadLock() {
    // Built on the first call; the language makes that first construction happen once even when
    // two threads arrive together.
    static OsCriticalSection lock;
    return lock;
}

// Host names as DNS has them; an IPv6 address's text at its longest.
constexpr size_t kMaxHostName = 253;
constexpr size_t kMaxHostLabel = 63;
// Six groups of 4 digits, 6 colons and a dotted IPv4 tail of 15 characters: 24 + 6 + 15 = 45.
constexpr size_t kMaxIpv6Text = 45;

// Blocks come from Memory::New, so they have to go back through Memory::Free and not through
// delete.
struct BlockDeleter {
    void operator()(void* block) const { Memory::Free(block); }
};
using Block = std::unique_ptr<uint8_t, BlockDeleter>;

struct FileCloser {
    void operator()(File* file) const { delete file; }
};
using FileHandle = std::unique_ptr<File, FileCloser>;

// What the thread owns; its body frees it.
struct UploadJob {
    DesyncUploadSettings settings;
    String logName;
};

// libcurl's read callback: it fills buffer and returns the bytes written, where 0 means the end of
// the data. The request is capped so that it fits ReadNow's 32-bit length.
size_t ReadCompressed(char* buffer, size_t size, size_t count, void* user) {
    const size_t wanted = size * count;
    const int64_t read = static_cast<File*>(user)->ReadNow(buffer, uint32_t(wanted > 0x7FFFFFFF ? 0x7FFFFFFF : wanted));
    return read > 0 ? size_t(read) : 0;
}

// Compresses the log into the upload file; false (logged) when it cannot.
DesyncUploadResult Compress(const String& logName, const String& uploadName) {
    FileHandle log(File::Open(logName.CStr(), File::kOpenExisting | File::kRead, kRootWrite));
    // A missing file gives -1, so the one test below covers missing and empty logs alike. Its
    // upper bound keeps the later casts to 32 bits exact.
    const int64_t size = log ? log->GetSize() : -1;
    if (size <= 0 || size > 0x7FFFFFFF) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload: the log %s cannot be read; nothing is sent", logName.CStr());
        return kDesyncUpload_NoLog;
    }
    Block text(static_cast<uint8_t*>(Memory::New(size_t(size), kMEMTAG_String)));
    if (!text || log->ReadNow(text.get(), uint32_t(size)) != size) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload: the log %s cannot be read; nothing is sent", logName.CStr());
        return kDesyncUpload_NoLog;
    }
    log.reset();
    // The worst-case size goes in as the buffer's capacity; compress2 replaces it with the real
    // length, and that length is what gets written.
    uLongf packedSize = compressBound(uLong(size));
    Block packed(static_cast<uint8_t*>(Memory::New(packedSize, kMEMTAG_SyncTrace)));
    if (!packed || compress2(packed.get(), &packedSize, text.get(), uLong(size), 2) != Z_OK) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload: the log %s cannot be compressed; nothing is sent",
                      logName.CStr());
        return kDesyncUpload_Compression;
    }
    FileHandle out(File::Open(uploadName.CStr(), File::kCreateOrReplace | File::kWrite, kRootWrite));
    if (!out || out->Write(packed.get(), uint32_t(packedSize)) != int64_t(packedSize)) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload: %s cannot be written; nothing is sent", uploadName.CStr());
        return kDesyncUpload_Compression;
    }
    // Means only that this step succeeded; RunDesyncUpload goes on to Transfer on this value.
    // Returning also closes out, before Transfer opens the same file for reading.
    return kDesyncUpload_Sent;
}

DesyncUploadResult Transfer(const DesyncUploadSettings& settings, const String& logName, const String& uploadName) {
    FileHandle file(File::Open(uploadName.CStr(), File::kOpenExisting | File::kRead, kRootWrite));
    if (!file) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload: %s cannot be opened; nothing is sent", uploadName.CStr());
        return kDesyncUpload_Compression;
    }
    String remote;
    if (!SplitPath(logName.CStr(), nullptr, &remote))
        remote = logName;
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload: the transfer library cannot start");
        return kDesyncUpload_Transfer;
    }
    // Starts as a failure, so that a null handle from curl_easy_init is reported as a failed
    // transfer.
    CURLcode code = CURLE_FAILED_INIT;
    if (CURL* curl = curl_easy_init()) {
        // Percent-encoding keeps the name a single piece of the URL: "a b.log" becomes
        // "a%20b.log", and a '/' becomes "%2F".
        char* escaped = curl_easy_escape(curl, remote.CStr(), int(remote.Length()));
        const String url =
            String::Format("ftp://%s:%d/%s", settings.host.CStr(), settings.port, escaped != nullptr ? escaped : "");
        curl_free(escaped);
        curl_easy_setopt(curl, CURLOPT_URL, url.CStr());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadCompressed);
        // libcurl keeps this raw pointer for the callback, so file has to stay open until
        // curl_easy_perform has returned.
        curl_easy_setopt(curl, CURLOPT_READDATA, file.get());
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(file->GetSize()));
        if (!settings.user.IsEmpty()) {
            curl_easy_setopt(curl, CURLOPT_USERNAME, settings.user.CStr());
            curl_easy_setopt(curl, CURLOPT_PASSWORD, settings.password.CStr());
        }
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(settings.requireTls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
        // Signals cannot time out a resolver on a thread that is not the
        // main one; a stalled server must not hold the upload lock for ever.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        // Fewer than 1 byte per second over 60 seconds ends the transfer.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
    curl_global_cleanup();
    // Closed before the deletion below, since Windows commonly refuses to delete a file that is
    // still open.
    file.reset();
    if (code != CURLE_OK) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload of %s to %s:%d failed: %s", logName.CStr(), settings.host.CStr(),
                      settings.port, curl_easy_strerror(code));
        return kDesyncUpload_Transfer;
    }
    // The compressed copy holds what the log holds: it does not stay once
    // it has been delivered.
    DeleteFileByName(kRootWrite, uploadName.CStr());
    Trace::Printf(TT_Net, TL_Info, "Desync upload of %s sent", logName.CStr());
    return kDesyncUpload_Sent;
}

int32_t UploadThreadBody(void* user) {
    // Takes ownership first, so the job is freed however the upload ends.
    const std::unique_ptr<UploadJob> job(static_cast<UploadJob*>(user));
    return RunDesyncUpload(job->settings, job->logName);
}

}  // namespace

String DesyncUploadFileName(const String& logName) { return String::Concat(logName.CStr(), "_upload.z"); }

bool IsUploadHost(const String& host) {
    const char* text = host.CStr();
    const size_t length = host.Length();
    if (length >= 2 && text[0] == '[' && text[length - 1] == ']') {
        if (length > 2 + kMaxIpv6Text)
            return false;
        bool colon = false;
        for (size_t i = 1; i + 1 < length; ++i) {
            const char c = text[i];
            colon = colon || c == ':';
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.')
                return false;
        }
        return colon;
    }
    if (length == 0 || length > kMaxHostName)
        return false;
    size_t label = 0;
    // Runs one step past the end with a made-up '.', so the last label meets the same test as the
    // others. "a-.b" fails at the dot after the hyphen, and "a." fails on the empty label at the
    // end. The label == 0 test comes first and keeps text[i - 1] from being read at i = 0.
    for (size_t i = 0; i <= length; ++i) {
        const char c = i < length ? text[i] : '.';
        if (c == '.') {
            if (label == 0 || label > kMaxHostLabel || text[i - 1] == '-')
                return false;
            label = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || (c == '-' && label > 0)) {
            ++label;
        } else {
            return false;
        }
    }
    return true;
}

DesyncUploadResult RunDesyncUpload(const DesyncUploadSettings& settings, const String& logName) {
    if (!IsUploadHost(settings.host)) {
        Trace::Printf(TT_Net, TL_Error,
                      "Desync upload: the configured host is no host name or address; nothing is sent");
        return kDesyncUpload_BadHost;
    }
    // Held across both steps, which also keeps two uploads of one log from writing the same
    // compressed file together.
    OsLock lock(UploadLock());
    const String uploadName = DesyncUploadFileName(logName);
    const DesyncUploadResult packed = Compress(logName, uploadName);
    if (packed != kDesyncUpload_Sent)
        return packed;
    return Transfer(settings, logName, uploadName);
}

Thread* StartDesyncUpload(const DesyncUploadSettings& settings, const String& logName) {
    // Consent is tested here and not in RunDesyncUpload, so whoever calls that directly has to ask
    // first.
    if (!settings.enabled)
        return nullptr;
    auto* job = new UploadJob{settings, logName};
    auto* thread = new Thread(UploadThreadBody, job, "Upload Thread");
    if (thread == nullptr || !thread->IsValid()) {
        Trace::Printf(TT_Net, TL_Error, "Desync upload: the upload thread cannot start");
        delete thread;
        delete job;
        return nullptr;
    }
    // The job belongs to the thread from here on; until now a failure had to free it here.
    thread->Resume();
    return thread;
}

}  // namespace Yx
