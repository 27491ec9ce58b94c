// The user interface's benchmarks keep their movies in an in-memory pack:
// text records framed as the packs hold them, mounted with their names.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"

namespace Yx::bench {

// A text record as the packs hold it.
inline std::string Munged(const std::string& text) {
    MemFile framed(text.size() + 32);
    Rs_ObjectManagerBase::WriteMungedText(text.data(), uint32_t(text.size()), framed);
    return std::string(reinterpret_cast<const char*>(framed.Data()), size_t(framed.GetSize()));
}

// Mounts the entries as one pack (kept for the process) with their names.
inline RsMemFile* MountPack(std::vector<RsMemFile::Entry> entries) {
    auto* file = new RsMemFile("bench.pack", std::move(entries));
    file->EnsureBound();
    Rs_MountFile(file);
    OsLock hold(Rs_MountLock());
    file->RegisterNames();
    return file;
}

}  // namespace Yx::bench
