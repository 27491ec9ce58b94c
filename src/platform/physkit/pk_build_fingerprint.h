// The physics build fingerprint: what decides physics results besides the
// game's own code (the collision library's version and options, the
// compiler and its floating-point flags, the C library and the shared
// objects actually loaded), as a text and a 32-bit hash that peers compare.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

struct PkFingerprintEntry {
    char name[48];
    char text[160];
    uint32_t hash;  // of the text, or of the shared object's bytes
};

// Built on first use from what this process loaded, so two processes of one
// build on one machine agree, and a point update of a library on one peer
// shows. Thread-safe.
class PkBuildFingerprint {
public:
    static constexpr int kMaxEntries = 24;

    // One entry a line, "name: text [0xHASH]".
    static const char* Text();
    static uint32_t Hash();
    static int EntryCount();
    // A copy of entry i (0 <= i < EntryCount()).
    static PkFingerprintEntry Entry(int i);

    // Adds an entry for a library the kit does not link (the script
    // library): its version text and, when a shared object whose file name
    // starts with objectPrefix is loaded, its file name and the hash of its
    // bytes. The application calls it at start-up, before the text is
    // logged or sent. False when the table is full.
    static bool AddLibrary(const char* name, const char* versionText, const char* objectPrefix);

    // The hash of the bytes of the loaded shared object whose file name
    // starts with prefix (the first in file-name order); its file name goes
    // to fileName. False when none is loaded or it cannot be read.
    static bool HashLoadedObject(const char* prefix, uint32_t* hash, char* fileName, size_t fileNameSize);
};

}  // namespace Yx
