/*
 * Serves a single loose file as a one-entry resource file and provides the factory that makes such
 * files. The constructor settles the name and whether the file exists; each read then opens its
 * own File through AcquireDevice and gives it back through ReleaseDevice. Munged files are passed
 * on to a second factory, if one is set.
 */
#include "resources/rs_indie_file.h"

#include "core/trace.h"
#include "resources/files/display_path.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/files/path_util.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"

namespace Yx {

RsIndieFile::RsIndieFile(const Rs_Descriptor* descriptor, const char* name) : RsFile(name), m_descriptor(descriptor) {
    // Files of one loose name share its record in the loose-name table.
    Rs_InstanceMgr* manager = Rs_InstanceMgr::Get();
    if (manager != nullptr && descriptor != nullptr && name != nullptr) {
        // Name resolution already holds this lock when it creates the file, so the same thread
        // takes it twice here.
        OsLock hold(Rs_MountLock());
        m_name = manager->InternLooseName(name, *descriptor);
    }
    char full[kMaxPathBytes];
    // The answer is kept for the object's life. A null or empty name makes the file invalid, and
    // AdoptFile then deletes it.
    m_exists = name != nullptr && name[0] != 0 && MakeFullPath(name, full, sizeof full, kRootRead) != nullptr;
}

File* RsIndieFile::AcquireDevice(uint32_t mode, int) {
    if (GetPath()[0] == 0) {
        Trace::Printf(TT_Resource, TL_Error, "Loose file: Missing");
        return nullptr;
    }
    const uint32_t flags = (mode & File::kAsync) != 0 ? File::kAsync | File::kShareRead : File::kShareRead;
    File* file = File::Open(GetPath(), flags, kRootRead);
    if (file == nullptr)
        Trace::Printf(TT_Resource, TL_Error, "Loose file '%s': Error opening", DisplayPath(GetPath()).CStr());
    return file;
}

void RsIndieFile::ReleaseDevice(File* file, int) { delete file; }

RsLocation RsIndieFile::GetLocation(uint32_t) {
    RsLocation location;
    location.offset = 0;
    // A stored size of -1 makes Rs_LocateEntry stop early and leave both sizes of the request
    // unknown.
    location.storedSize = -1;
    location.skip = 0;
    location.unpackedSize = -1;
    return location;
}

bool RsIndieFile::GetReadInfo(const void*, const Rs_Descriptor&, uint32_t, RsReadInfo& info, int64_t storedSize,
                              int64_t, uint32_t, String*) {
    info.compression = 1;
    // Stored data is not expanded, so both sizes are the same: 500 bytes read give 500 bytes of
    // data.
    info.storedSize = info.unpackedSize = storedSize;
    info.extraSize = 0;
    return true;
}

RsFile* RsLooseFileFactory::CreateLooseFile(const char* name, const Rs_Descriptor& descriptor) {
    return new RsIndieFile(&descriptor, name);
}

RsFile* RsLooseFileFactory::CreateMungedFile(const char* name, const Rs_Descriptor& descriptor) {
    // A null answer is allowed: AdoptFile passes it on and the name resolves to the null
    // reference.
    return m_munged != nullptr ? m_munged->CreateMungedFile(name, descriptor) : nullptr;
}

RsFileFactory* RsLooseFileFactory::SetMungedFactory(RsFileFactory* munged) {
    RsFileFactory* previous = m_munged;
    m_munged = munged;
    return previous;
}

}  // namespace Yx
