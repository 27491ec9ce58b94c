// RsPackFile: a pack, the resource container file that holds most shipped
// resources: an index file (".~h", read and checked once when the pack is
// made) beside a data file (".~p") that holds the entries' stored bytes.
//
// Ownership: made by the mounting code, which deletes a pack that is not
// valid; a mounted pack lives until shut-down. Threading: made, bound and
// registered on the main thread; afterwards the entries are read-only
// (except through TakeOverContents, which holds every device lock of both
// packs), and each device file is used only between AcquireDevice and
// ReleaseDevice of its device.
#pragma once
#include <cstdint>

#include "core/string.h"
#include "platform/os/os_sync.h"
#include "resources/rs_file.h"
#include "resources/rs_pack_index.h"

namespace Yx {

class RsPackFile : public RsFile {
public:
    static constexpr int kDeviceDisc = 0;
    static constexpr int kDeviceDisk = 1;

    // Reads the index of the pack called name (a ".~p" name under the read
    // root, or an absolute path) and opens its data file. A pack that fails
    // any check is still made; it logs why (unless quiet: the caller
    // reports) and IsValid answers false.
    explicit RsPackFile(const char* name, bool quiet = false);
    ~RsPackFile() override;

    void RegisterNames() override;
    const char* GetName(uint32_t entry) const override;
    void FreeNames() override;
    const Rs_Descriptor* GetDescriptor(uint32_t entry) const override;
    bool IsValid() const override;
    uint32_t GetEntryCount() const override { return m_entryDescriptors.Count(); }
    int GetDevice() const override;
    File* AcquireDevice(uint32_t mode, int device) override;
    void ReleaseDevice(File* file, int device) override;
    RsLocation GetLocation(uint32_t entry) override;
    bool GetReadInfo(const void* firstChunk, const Rs_Descriptor& descriptor, uint32_t entry, RsReadInfo& info,
                     int64_t storedSize, int64_t skip, uint32_t flags, String* error) override;
    bool Bind() override;

    // Takes the contents of other, a freshly opened pack of the same entries
    // in another language, keeping this pack's rows and names; deletes
    // other. Refused (other deleted, nothing changed) when the two differ in
    // their entry count or in an entry's type. Main thread; holds the mount
    // lock, the row lock and every device lock of both packs while it
    // exchanges.
    bool TakeOverContents(RsPackFile* other);

    const char* ShortName() const { return m_shortName.CStr(); }
    const RsPackIndex& Index() const { return m_index; }
    // The reason a pack is not valid (empty for a valid one).
    const char* Error() const { return m_error.CStr(); }

private:
    // What any thread may ask without a lock, fixed at opening: a language
    // switch keeps the entries' names and types.
    Array<uint32_t> m_nameOffsets = Array<uint32_t>(kMEMTAG_RsrcSystem);
    Array<const Rs_Descriptor*> m_entryDescriptors{kMEMTAG_RsrcSystem};
    // Located under the row lock, read under a device lock.
    RsPackIndex m_index;
    bool m_namesFreed = false;
    // GetName's answer once the names are freed: the short name then. It
    // stays when the contents (and the short name) change hands, so that an
    // answer given to another thread stays valid.
    String m_freedNamesLabel;
    String m_shortName;
    String m_error;
    File* m_devices[2] = {};
    mutable OsCriticalSection m_deviceLocks[2];
};

}  // namespace Yx
