/*
 * Reduces a program file to a short text and a hash of that text. The file is read in blocks whose
 * hashes are chained, and the result is formatted together with the code version and the file
 * size. The running program's identity is computed once and kept.
 */
#include "app/build_identity.h"

#include <string>

#include "core/array.h"
#include "core/hash.h"
#include "core/trace.h"
#include "platform/os/os_env.h"
#include "platform/os/os_file.h"
#include "resources/rs_build_stamp.h"

namespace Yx {
namespace {

constexpr uint32_t kReadBytes = 1u << 20;

}  // namespace

BuildIdentity ProgramBuildIdentity(const char* path) {
    BuildIdentity identity;
    const OsFileHandle file =
        path != nullptr ? OsFileOpen(path, kOsFileRead, OsFileCreation::kOpenExisting, nullptr) : kOsNoFile;
    const int64_t size = file != kOsNoFile ? OsFileSize(file) : -1;
    uint32_t hash = kHashBasis;
    bool read = size >= 0;
    Array<uint8_t> buffer(kMEMTAG_TitleMisc);
    buffer.Resize(kReadBytes);
    // Each block's hash seeds the next, so the result depends on kReadBytes as well as on the
    // bytes: a file of 2.5 MiB is hashed in three blocks, at 0, 1 and 2 MiB. An empty file skips
    // the loop and counts as read, with the basis as its hash.
    for (int64_t at = 0; read && at < size; at += kReadBytes) {
        const int64_t got = OsFileRead(file, buffer.Data(), kReadBytes, at, nullptr);
        read = got > 0;
        if (read)
            hash = MurmurHash2(buffer.Data(), size_t(got), hash);
    }
    if (file != kOsNoFile)
        OsFileClose(file);
    identity.read = read;
    identity.text = read ? String::Format("code build %u, program %08X (%lld bytes)", kCodeBuildVersion, hash,
                                          static_cast<long long>(size))
                         : String::Format("code build %u, program unreadable", kCodeBuildVersion);
    // Hashing the text covers version, program hash and size at once. Unreadable programs of the
    // same code version therefore share one hash.
    identity.hash = HashString(identity.text.CStr(), 1);
    return identity;
}

const BuildIdentity& RunningBuildIdentity() {
    static const BuildIdentity identity = [] {
        const std::string path = OsProgramPath();
        BuildIdentity read = ProgramBuildIdentity(path.c_str());
        if (!read.read)
            Trace::Printf(TT_Default, TL_Warning,
                          "The program file '%s' cannot be read: peers cannot tell this build from another",
                          path.c_str());
        return read;
    }();
    return identity;
}

}  // namespace Yx
