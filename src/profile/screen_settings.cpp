/*
 * Converts the display settings to and from a fixed block of bytes and links that block to the
 * graphics layer through two callbacks. On a write, WriteSavedWindow passes the values to Write,
 * which encodes them and hands the bytes to the durable file writer. On a read, ReadSavedWindow
 * calls ReadFile, whose bytes must pass Decode before a setting is changed. Both directions share
 * CheckWord and GetPath, so they agree on the checksum and the location.
 */
#include "profile/screen_settings.h"

#include "core/trace.h"
#include "platform/os/os_file.h"
#include "profile/save_disk.h"
#include "render/device/graphics_device.h"
#include "resources/files/file_system.h"

namespace Yx {

namespace {

constexpr uint32_t kCheckOffset = 12;
constexpr uint32_t kScreenPathBytes = 1024;

// Stores the low byte first whatever the host's byte order: 1920 (0x780) becomes 80 07 00 00.
void PutWord(uint8_t* at, uint32_t value) {
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
    at[2] = uint8_t(value >> 16);
    at[3] = uint8_t(value >> 24);
}

// Each byte is widened before its shift; otherwise it would promote to int, and a top byte of 0x80
// or more would shift into the sign bit.
uint32_t GetWord(const uint8_t* at) {
    return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

}  // namespace

uint32_t ScreenSettings::CheckWord(const uint8_t (&bytes)[kFileBytes]) {
    uint32_t hash = 2166136261u;
    for (uint32_t i = 0; i < kFileBytes; ++i) {
        // Skipping bytes 12 to 15 makes the result independent of the stored check word, so Decode
        // can verify a block without clearing that field first.
        if (i >= kCheckOffset && i < kCheckOffset + 4)
            continue;
        hash = (hash ^ bytes[i]) * 16777619u;
    }
    return hash ^ kCheckSalt;
}

void ScreenSettings::Encode(const ScreenSettings& settings, uint8_t (&bytes)[kFileBytes]) {
    PutWord(bytes + 0, uint32_t(settings.width));
    PutWord(bytes + 4, uint32_t(settings.height));
    PutWord(bytes + 8, uint32_t(settings.refresh));
    PutWord(bytes + 16, settings.windowed ? 1u : 0u);
    PutWord(bytes + 20, settings.vsync ? 1u : 0u);
    PutWord(bytes + kCheckOffset, 0);
    // Must stay last: the hash covers the other five words, so a word put after it would make
    // Decode refuse the block.
    PutWord(bytes + kCheckOffset, CheckWord(bytes));
}

bool ScreenSettings::Decode(const uint8_t* bytes, uint32_t size, ScreenSettings& out) {
    if (bytes == nullptr || size != kFileBytes)
        return false;
    // CheckWord accepts only an array of exactly kFileBytes, so the pointer's bytes are copied
    // once the size is known to match.
    uint8_t copy[kFileBytes];
    for (uint32_t i = 0; i < kFileBytes; ++i)
        copy[i] = bytes[i];
    // Tested before the first assignment to out, which keeps the caller's values on a refusal.
    if (GetWord(copy + kCheckOffset) != CheckWord(copy))
        return false;
    // The casts restore negative values too; no range is checked here.
    out.width = int32_t(GetWord(copy + 0));
    out.height = int32_t(GetWord(copy + 4));
    out.refresh = int32_t(GetWord(copy + 8));
    out.windowed = GetWord(copy + 16) != 0;
    out.vsync = GetWord(copy + 20) != 0;
    return true;
}

String ScreenSettings::GetPath() {
    // No save folder yet: no file, rather than one in the working folder.
    if (FileSystem::Root(kRootSave).IsEmpty())
        return String();
    char path[kScreenPathBytes];
    if (MakeFullPath(kFileName, path, sizeof path, kRootSave) == nullptr)
        return String();
    return String(path);
}

void ScreenSettings::Write(int32_t width, int32_t height, int32_t refresh, bool windowed, bool vsync,
                           SaveDisk* disk) {
    const String path = GetPath();
    if (path.IsEmpty())
        return;
    ScreenSettings settings;
    settings.width = width;
    settings.height = height;
    settings.refresh = refresh;
    settings.windowed = windowed;
    settings.vsync = vsync;
    uint8_t bytes[kFileBytes];
    Encode(settings, bytes);
    if (!WriteFileDurably(disk != nullptr ? *disk : SaveDisk::System(), path.CStr(), bytes, sizeof bytes))
        Trace::Printf(TT_Default, TL_Info, "The screen settings could not be written");
}

ScreenSettings::ReadResult ScreenSettings::ReadFile(ScreenSettings& out) {
    const String path = GetPath();
    if (path.IsEmpty())
        return ReadResult::kMissing;
    const OsFileHandle file = OsFileOpen(path.CStr(), kOsFileRead, OsFileCreation::kOpenExisting, nullptr);
    if (file == kOsNoFile)
        return ReadResult::kMissing;
    // One byte more than the file may hold tells a longer file apart.
    uint8_t bytes[kFileBytes + 1];
    // A 30-byte file yields 25 bytes here and an empty one 0; Decode refuses both sizes.
    const int64_t size = OsFileRead(file, bytes, sizeof bytes, 0, nullptr);
    OsFileClose(file);
    // The sign test comes first so that a failed read never reaches Decode with unfilled bytes.
    return size >= 0 && Decode(bytes, uint32_t(size), out) ? ReadResult::kRead : ReadResult::kRefused;
}

namespace {

bool ReadSavedWindow(void*, WindowSettings& settings) {
    ScreenSettings saved;
    switch (ScreenSettings::ReadFile(saved)) {
    case ScreenSettings::ReadResult::kRead:
        settings.width = saved.width;
        settings.height = saved.height;
        settings.refresh = saved.refresh;
        settings.windowed = saved.windowed;
        settings.vsync = saved.vsync;
        Trace::Printf(TT_Render, TL_Info, "Screen settings: %dx%d at %d Hz, %s, vsync %s", int(saved.width),
                      int(saved.height), int(saved.refresh), saved.windowed ? "windowed" : "full screen",
                      saved.vsync ? "on" : "off");
        return true;
    case ScreenSettings::ReadResult::kMissing:
        Trace::Printf(TT_Render, TL_Info, "Screen settings: none saved; the default display");
        return false;
    // Leaves the switch for the warning below; settings keeps what the caller put in it, as for a
    // missing file.
    case ScreenSettings::ReadResult::kRefused:
        break;
    }
    Trace::Printf(TT_Render, TL_Warning, "Screen settings: %s is damaged and ignored; the default display",
                  ScreenSettings::kFileName);
    return false;
}

void WriteSavedWindow(void*, const WindowSettings& settings) {
    ScreenSettings::Write(settings.width, settings.height, settings.refresh, settings.windowed, settings.vsync);
}

}  // namespace

void InstallScreenSettingsSlot() {
    WindowSettingsSlot slot;
    slot.read = &ReadSavedWindow;
    slot.write = &WriteSavedWindow;
    SetWindowSettingsSlot(slot);
}

}  // namespace Yx
