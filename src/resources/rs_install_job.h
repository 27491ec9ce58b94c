// InstallJob: the hard-disk install service. It copies the files of an
// install manifest to a destination folder on the I/O threads and then
// answers whether a file has an installed copy. This game starts it with no
// items, so it finishes at its first poll and nothing is ever installed.
//
// Threading: the main thread starts and polls the job; the I/O threads count
// finished copies up (atomically); FindInstalledCopy may be asked from any
// thread once the job is finalised.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class IOR_InstallCopy;

// The files an install copies, by kind. Registered for the data; nothing in
// this game reads one.
struct InstallManifest : Object {
    YX_RECORD_DECLARE(InstallManifest)
public:
    static const AttributeList& GetAttributeList();

    Array<String> ps3Sfo;
    Array<String> packfiles;
    Array<String> soundBanks;
};

enum InstallJobState : int {
    kInstallInstalling = 1,
    kInstallCopyingUnverified = 2,
    kInstallNotInstalling = 3,
    kInstallFailed = 4,
};

enum InstallCopyAnswer : int {
    kInstallNotSettled = 0,
    kInstallInstalled = 1,
    kInstallNotInstalled = 2,
};

class InstallJob {
public:
    InstallJob(const char* sourceFolder, const char* destinationFolder);
    ~InstallJob();
    InstallJob(const InstallJob&) = delete;
    InstallJob& operator=(const InstallJob&) = delete;

    // The one job of the process (file-system start-up and shut-down);
    // Create answers the existing one when there is one.
    static InstallJob* Create(const char* sourceFolder, const char* destinationFolder);
    static InstallJob* Get() { return s_instance; }
    static void Destroy();

    // Before Start: a file to copy, relative to both folders, with the size
    // its copy must have.
    void AddItem(const char* name, int64_t expectedSize);
    // Nothing is installed in this game: every item is skipped and counted
    // as completed, then the job is polled once.
    void Start();
    // Items wait that no Start has settled yet (the game's start-up begins
    // them late in its start-up when one is pending).
    bool HasPendingCopy() const;
    // Starts the job when a copy is pending; false when none is.
    bool BeginPendingCopy();
    // True once finished; finalises the job when every item has completed.
    bool PollProgress(int64_t& bytesDone, int64_t& bytesTotal);
    // kInstallNotSettled until finalised; kInstallInstalled with the copy's
    // path in out; otherwise kInstallNotInstalled.
    int FindInstalledCopy(const char* name, String& out) const;

    int State() const { return m_state; }
    int CompletionCount() const { return m_completions.load(std::memory_order_acquire); }

private:
    struct Item {
        IOR_InstallCopy* copy;
        int64_t expectedSize;
        bool done;
    };

    void Finalise();

    static InstallJob* s_instance;

    int m_state = kInstallInstalling;
    bool m_finished = false;
    Array<Item> m_items;
    std::atomic<int> m_itemsCompleted{0};
    std::atomic<int64_t> m_bytesDone{0};
    int64_t m_bytesTotal = 0;
    String m_sourceFolder;
    String m_destinationFolder;
    // Names without regard to case; written once, when finalised.
    Array<String> m_installed;
    std::atomic<int> m_completions{0};
};

}  // namespace Yx
