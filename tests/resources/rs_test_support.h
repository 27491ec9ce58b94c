// Test doubles of the resource core: an in-memory container file and a
// fixture that starts and stops the instance manager around each test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx::test {

// A text record as a resource file holds it: a little-endian length, then
// the format line and the text.
inline std::string MungedText(const std::string& text) {
    const std::string body = "1\n" + text;
    const uint32_t n = uint32_t(body.size());
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(char((n >> (8 * i)) & 0xFF));
    return out + body;
}

// The in-memory container file, with the completion step's construction
// for tests that deliver an entry by hand.
class MemRsFile : public RsMemFile {
public:
    using RsMemFile::RsMemFile;

    // Builds entry's instance from its bytes, as the completion step does.
    bool Deliver(uint32_t entry) {
        MemFile data(m_entries[entry].bytes.data(), m_entries[entry].bytes.size(), false, false);
        Array<File*> files;
        files.PushBack(&data);
        return Construct(entry, *m_entries[entry].descriptor, nullptr, nullptr, files);
    }
};

class RsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        manager = Rs_InstanceMgr::Get();
    }
    void TearDown() override {
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        for (RsFile* file : files)
            delete file;
    }

    // A bound file, mounted or single-entry, with its names registered.
    MemRsFile* AddFile(const char* path, std::vector<MemRsFile::Entry> entries, bool mount = true) {
        auto* file = new MemRsFile(path, std::move(entries));
        files.push_back(file);
        if (!file->EnsureBound())
            return nullptr;
        if (mount && Rs_MountFile(file) < 0)
            return nullptr;
        OsLock hold(Rs_MountLock());
        file->RegisterNames();
        return file;
    }

    // Without I/O threads reads stay queued until served here (or by a
    // thread that waits for one).
    void Deliver() {
        manager->Io()->ServeAllQueued();
        manager->ProcessCompletions(false, 0xFFFFFFFFu, -1);
    }
    uint64_t Reads() { return manager->Io()->SubmittedCount(); }
    int64_t QueuedPriority(uint32_t row) { return manager->Io()->QueuedPriority(row); }

    Rs_InstanceMgr* manager = nullptr;
    std::vector<RsFile*> files;
};

}  // namespace Yx::test
