// ScreenSettings: the window and display mode the player chose, kept apart
// from the save container in "screen.dat" in the save folder so that the
// graphics layer can read it before any save is loaded. Exactly 24 bytes,
// six little-endian 32-bit words: width, height, refresh, the check word,
// windowed (0 or 1), vsync (0 or 1). The check word is FNV-1a-32 over the
// 20 bytes of the other five words, in file order, XOR kCheckSalt; players'
// files depend on both, so neither may change.
//
// What the file holds is a request only: the graphics layer keeps its own
// mode list and falls back to the desktop mode; it reads the file through
// the window-settings slot the application fills with
// InstallScreenSettingsSlot before it makes the device. Main thread.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace Yx {

class SaveDisk;

struct ScreenSettings {
    static constexpr const char* kFileName = "screen.dat";
    static constexpr uint32_t kFileBytes = 24;
    static constexpr uint32_t kCheckSalt = 0x5C3E9A17u;

    int32_t width = 0;
    int32_t height = 0;
    int32_t refresh = 0;
    bool windowed = false;
    bool vsync = false;

    // The file's full path in the save folder; empty without a save folder
    // or when it does not fit.
    static String GetPath();
    // Writes the file durably (temporary file, rename); silently nothing
    // when it cannot be written. disk: the file steps (null: the system's).
    static void Write(int32_t width, int32_t height, int32_t refresh, bool windowed, bool vsync,
                      SaveDisk* disk = nullptr);
    // What a read found.
    enum class ReadResult : uint8_t { kRead, kMissing, kRefused };
    // kMissing without the file (or a save folder); kRefused when it is not
    // exactly 24 bytes or its check word differs. out is untouched unless
    // kRead.
    static ReadResult ReadFile(ScreenSettings& out);
    // False when the file is missing, not exactly 24 bytes, or its check
    // word differs; out is then untouched.
    static bool Read(ScreenSettings& out) { return ReadFile(out) == ReadResult::kRead; }

    // The file's bytes and their reading (the format alone).
    static void Encode(const ScreenSettings& settings, uint8_t (&bytes)[kFileBytes]);
    static bool Decode(const uint8_t* bytes, uint32_t size, ScreenSettings& out);
    static uint32_t CheckWord(const uint8_t (&bytes)[kFileBytes]);
};

// Fills the graphics layer's window-settings slot with this file: a read
// logs one line, the settings it found or why the defaults apply (none
// saved, a damaged file); a write keeps the file.
void InstallScreenSettingsSlot();

}  // namespace Yx
