// Test doubles of the resource core: an in-memory container file and a
// fixture that starts and stops the instance manager around each test.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/os/os_sync.h"
#include "resources/files/mem_file.h"
#include "resources/rs_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx::test {

// Entries {name, descriptor, bytes} in memory. Mounted, it registers every
// entry under its slot like a pack; unmounted, entry 0 as a single file.
class MemRsFile : public RsFile {
public:
    struct Entry {
        std::string name;
        const Rs_Descriptor* descriptor;
        std::string bytes;
    };

    MemRsFile(const char* path, std::vector<Entry> entries) : RsFile(path), m_entries(std::move(entries)) {}

    void RegisterNames() override {
        if (GetMountedSlot() < 0) {
            RsFile::RegisterNames();
            return;
        }
        for (uint32_t i = 0; i < m_entries.size(); ++i)
            Rs_InstanceMgr::Get()->RegisterName(m_entries[i].name.c_str(), *m_entries[i].descriptor,
                                                RsPackedLocation(uint32_t(GetMountedSlot()), i));
    }
    const char* GetName(uint32_t entry) const override {
        return entry < m_entries.size() ? m_entries[entry].name.c_str() : nullptr;
    }
    const Rs_Descriptor* GetDescriptor(uint32_t entry) const override {
        return entry < m_entries.size() ? m_entries[entry].descriptor : nullptr;
    }
    uint32_t GetEntryCount() const override { return uint32_t(m_entries.size()); }
    int GetDevice() const override { return 0; }
    // The entries' bytes back to back, read through a MemFile.
    File* AcquireDevice(uint32_t, int) override {
        m_all.clear();
        for (const Entry& e : m_entries)
            m_all += e.bytes;
        return new MemFile(m_all.data(), m_all.size(), false, false);
    }
    void ReleaseDevice(File* file, int) override { delete file; }
    RsLocation GetLocation(uint32_t entry) override {
        RsLocation location;
        for (uint32_t i = 0; i < entry; ++i)
            location.offset += int64_t(m_entries[i].bytes.size());
        location.storedSize = int64_t(m_entries[entry].bytes.size());
        location.unpackedSize = location.storedSize;
        return location;
    }
    bool GetReadInfo(const void*, const Rs_Descriptor&, uint32_t entry, RsReadInfo& info, int64_t, int64_t, uint32_t,
                     String*) override {
        info.storedSize = info.unpackedSize = int64_t(m_entries[entry].bytes.size());
        return true;
    }
    bool Bind() override { return BindRows(); }

    // Builds entry's instance from its bytes, as the completion step does.
    bool Deliver(uint32_t entry) {
        MemFile data(m_entries[entry].bytes.data(), m_entries[entry].bytes.size(), false, false);
        Array<File*> files;
        files.PushBack(&data);
        return Construct(entry, *m_entries[entry].descriptor, nullptr, nullptr, files);
    }

    std::vector<Entry> m_entries;
    std::string m_all;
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
