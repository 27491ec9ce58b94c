// RsIndieFile: a loose resource file, one entry read whole and uncompressed
// from the file of its name under the read root, for types that allow loose
// files (kRsFlagLooseFiles) when no mounted file holds the name.
// RsLooseFileFactory makes them for the instance manager.
//
// Ownership: made under the mount lock by name resolution; the instance
// manager keeps a valid one until shut-down and deletes an invalid one at
// once. The file itself is opened for every read and closed after it.
#pragma once
#include "core/string.h"
#include "resources/rs_file.h"
#include "resources/rs_instance_mgr.h"

namespace Yx {

class RsIndieFile : public RsFile {
public:
    RsIndieFile(const Rs_Descriptor* descriptor, const char* name);

    const char* GetName(uint32_t entry) const override { return entry == 0 ? m_name : nullptr; }
    const Rs_Descriptor* GetDescriptor(uint32_t entry) const override { return entry == 0 ? m_descriptor : nullptr; }
    // Whether the file existed when the object was made.
    bool IsValid() const override { return m_exists; }
    uint32_t GetEntryCount() const override { return 1; }
    int GetDevice() const override { return 0; }
    // Opens the file (mode File::kAsync for an asynchronous read); null,
    // logged ("Missing" or "Error opening"), when it cannot.
    File* AcquireDevice(uint32_t mode, int device) override;
    // Deletes the file AcquireDevice opened.
    void ReleaseDevice(File* file, int device) override;
    // Offset 0; the sizes come from the file.
    RsLocation GetLocation(uint32_t entry) override;
    // Stored, storedSize bytes of data and no extra part.
    bool GetReadInfo(const void* firstChunk, const Rs_Descriptor& descriptor, uint32_t entry, RsReadInfo& info,
                     int64_t storedSize, int64_t skip, uint32_t flags, String* error) override;
    bool Bind() override { return BindRows(); }

private:
    // The normalised name, held by the loose-name table.
    const char* m_name = "";
    const Rs_Descriptor* m_descriptor;
    bool m_exists;
};

// Loose files for the instance manager; munged asset files come from the
// factory it is given (none: a munged name resolves to the null reference).
class RsLooseFileFactory : public RsFileFactory {
public:
    explicit RsLooseFileFactory(RsFileFactory* munged = nullptr) : m_munged(munged) {}
    RsFile* CreateLooseFile(const char* name, const Rs_Descriptor& descriptor) override;
    RsFile* CreateMungedFile(const char* name, const Rs_Descriptor& descriptor) override;
    // Answers the factory it replaces.
    RsFileFactory* SetMungedFactory(RsFileFactory* munged);

private:
    RsFileFactory* m_munged;
};

}  // namespace Yx
