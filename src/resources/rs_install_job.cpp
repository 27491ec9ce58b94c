/*
 * Keeps a list of files to copy, tracks their completion and answers which files have an installed
 * copy. Items are added first, Start then marks them all as skipped, and the poll that finds every
 * item counted runs Finalise once. Finalise raises m_completions, and from then on
 * FindInstalledCopy gives a settled answer.
 */
#include "resources/rs_install_job.h"

#include "core/c_text.h"
#include "object/reflection/attribute_templates.h"
#include "object/reflection/rtti_define.h"
#include "resources/files/path_util.h"
#include "resources/rs_io.h"

namespace Yx {

YX_RECORD_DEFINE(InstallManifest)

const AttributeList& InstallManifest::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<InstallManifest, Object>([](AttributeDeclarer<InstallManifest>& d) {
        d.Member("Ps3Sfo", &InstallManifest::ps3Sfo);
        d.Member("Packfiles", &InstallManifest::packfiles);
        d.Member("SoundBanks", &InstallManifest::soundBanks);
    });
}

InstallJob* InstallJob::s_instance = nullptr;

InstallJob::InstallJob(const char* sourceFolder, const char* destinationFolder)
    : m_sourceFolder(sourceFolder != nullptr ? sourceFolder : ""),
      m_destinationFolder(destinationFolder != nullptr ? destinationFolder : "") {}

InstallJob::~InstallJob() {
    // Finalise empties the list after deleting its copies, so only the copies of a job that was
    // not finalised are left here.
    for (Item& item : m_items)
        delete item.copy;
}

InstallJob* InstallJob::Create(const char* sourceFolder, const char* destinationFolder) {
    // When a job already exists, both folder arguments are ignored.
    if (s_instance == nullptr)
        s_instance = new InstallJob(sourceFolder, destinationFolder);
    return s_instance;
}

void InstallJob::Destroy() {
    delete s_instance;
    s_instance = nullptr;
}

void InstallJob::AddItem(const char* name, int64_t expectedSize) {
    const String source = String::Format("%s/%s", m_sourceFolder.CStr(), name);
    const String destination = String::Format("%s/%s", m_destinationFolder.CStr(), name);
    // The copy is handed the address of this job's counter, the same one that PollProgress
    // compares with the number of items.
    m_items.PushBack({new IOR_InstallCopy(source.CStr(), destination.CStr(), &m_itemsCompleted), expectedSize, false});
    m_bytesTotal += expectedSize;
}

void InstallJob::Start() {
    // This state makes Finalise treat the install as unverified, so no file name is recorded.
    m_state = kInstallNotInstalling;
    for (Item& item : m_items) {
        item.done = true;
        m_itemsCompleted.fetch_add(1);
    }
    m_bytesDone.store(0);
    int64_t done = 0;
    int64_t total = 0;
    PollProgress(done, total);
}

bool InstallJob::HasPendingCopy() const {
    for (const Item& item : m_items)
        if (!item.done)
            return true;
    return false;
}

bool InstallJob::BeginPendingCopy() {
    if (!HasPendingCopy())
        return false;
    Start();
    return true;
}

bool InstallJob::PollProgress(int64_t& bytesDone, int64_t& bytesTotal) {
    bytesDone = m_bytesDone.load();
    bytesTotal = m_bytesTotal;
    if (m_finished)
        return true;
    // With no items the test is 0 < 0, so an empty job finishes at its first poll. With 3 items it
    // waits until the counter reaches 3.
    if (m_itemsCompleted.load(std::memory_order_acquire) < int(m_items.Count()))
        return false;
    // Set before Finalise so that later polls return early and the list is not finalised twice.
    m_finished = true;
    Finalise();
    return true;
}

void InstallJob::Finalise() {
    // Only a verified install names its files: one copy of the wrong size
    // and none counts as installed.
    bool verified = m_state == kInstallInstalling;
    for (const Item& item : m_items)
        verified = verified && item.copy->succeeded && item.copy->copied == item.expectedSize;
    // The names are read from the copies, so this has to come before they are deleted.
    if (verified)
        for (const Item& item : m_items)
            m_installed.PushBack(String(FileNamePart(item.copy->source.CStr())));
    for (Item& item : m_items)
        delete item.copy;
    m_items.Clear();
    // The release pairs with the acquire in FindInstalledCopy: a thread that sees a count other
    // than 0 also sees the complete list of names.
    m_completions.fetch_add(1, std::memory_order_release);
    m_sourceFolder = "";
}

int InstallJob::FindInstalledCopy(const char* name, String& out) const {
    if (m_completions.load(std::memory_order_acquire) == 0)
        return kInstallNotSettled;
    // Only the file name is compared, without folders or case, so a request for "packs/Level1.bin"
    // matches an installed "LEVEL1.BIN".
    const char* part = name != nullptr ? FileNamePart(name) : "";
    for (const String& installed : m_installed)
        if (StrIEquals(installed.CStr(), part)) {
            out.Printf("%s%c%s", m_destinationFolder.CStr(), '\\', part);
            return kInstallInstalled;
        }
    return kInstallNotInstalled;
}

}  // namespace Yx
