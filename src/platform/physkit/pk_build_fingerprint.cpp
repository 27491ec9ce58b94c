/*
 * Gathers version strings, compiler settings, processor features and the bytes of loaded shared
 * objects into a table, then prints the table as text and hashes that text. The work is lazy: the
 * getters go through Built, which runs Build under the state's lock if the result is missing or
 * stale. AddLibrary only records a request and marks the result stale, so the next getter rebuilds
 * the whole table. Finding and hashing loaded objects uses no shared state and also serves
 * HashLoadedObject directly.
 */
#include "platform/physkit/pk_build_fingerprint.h"

#include <LinearMath/btScalar.h>
#include <gnu/libc-version.h>
#include <link.h>
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
// The header is C: clang's C++ mode has no _Bool (g++ takes it as bool).
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define YX_HAVE_X86_FEATURES 1
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/hash.h"

#ifndef YX_BULLET_PACKAGE_VERSION
#define YX_BULLET_PACKAGE_VERSION "unknown"
#endif
#ifndef YX_FLOAT_FLAGS
#define YX_FLOAT_FLAGS "unknown"
#endif
#if defined(__FAST_MATH__)
#error "physics results need IEEE arithmetic: build without -ffast-math"
#endif

namespace Yx {

namespace {

struct LoadedObject {
    char fileName[128];
    char path[512];
};

// A request kept apart from the entries, because Build empties the entry table and must be able to
// make these again.
struct Added {
    char name[48];
    char version[96];
    char prefix[48];
};

struct State {
    std::mutex lock;
    bool built = false;
    PkFingerprintEntry entries[PkBuildFingerprint::kMaxEntries];
    int count = 0;
    Added added[8];
    int addedCount = 0;
    // A printed line takes at most 47 + 2 + 159 + 14 = 222 characters, so 240 for each entry holds
    // a full table and its terminator.
    char text[PkBuildFingerprint::kMaxEntries * 240];
    uint32_t hash = 0;
};

State& GetState() {
    static State state;
    return state;
}

// Cuts text that is too long but still terminates it; null becomes an empty string.
void Copy(char* out, size_t size, const char* text) { std::snprintf(out, size, "%s", text ? text : ""); }

struct ObjectSearch {
    const char* prefix;
    LoadedObject found[8];
    int count;
};

// Called by dl_iterate_phdr for each loaded object; a non-zero return would end the walk, so
// skipped objects return 0 too. Objects without a name, as the main program usually is, are passed
// over. With prefix "libm.so", a path ending in "/libm.so.6" matches by its last part only.
int VisitObject(dl_phdr_info* info, size_t, void* user) {
    auto* search = static_cast<ObjectSearch*>(user);
    const char* path = info->dlpi_name;
    if (!path || !*path || search->count == 8)
        return 0;
    const char* slash = std::strrchr(path, '/');
    const char* fileName = slash ? slash + 1 : path;
    if (std::strncmp(fileName, search->prefix, std::strlen(search->prefix)) != 0)
        return 0;
    LoadedObject& object = search->found[search->count++];
    Copy(object.fileName, sizeof(object.fileName), fileName);
    Copy(object.path, sizeof(object.path), path);
    return 0;
}

// Loaded objects whose file names start with prefix, in file-name order.
int FindLoaded(const char* prefix, ObjectSearch& search) {
    search.prefix = prefix;
    search.count = 0;
    dl_iterate_phdr(&VisitObject, &search);
    // Load order can differ between processes; sorting keeps it from changing the order of entries
    // and with it the final hash.
    std::sort(search.found, search.found + search.count,
              [](const LoadedObject& a, const LoadedObject& b) { return std::strcmp(a.fileName, b.fileName) < 0; });
    return search.count;
}

// Feeds the file through in blocks, passing the hash so far as the start of the next, so memory
// use doesn't grow with the file. If the file can't be opened, the output is left untouched; after
// a read error it holds a partial hash, so use it only on true.
bool HashFile(const char* path, uint32_t* hash) {
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    uint32_t h = kHashBasis;
    char buffer[65536];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        h = HashStringN(buffer, read, h);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    *hash = h;
    return ok;
}

// Once the table is full, further entries are dropped silently, so the order of calls in Build
// decides which ones stay.
void AddEntry(State& state, const char* name, const char* text, uint32_t hash) {
    if (state.count == PkBuildFingerprint::kMaxEntries)
        return;
    PkFingerprintEntry& entry = state.entries[state.count++];
    Copy(entry.name, sizeof(entry.name), name);
    Copy(entry.text, sizeof(entry.text), text);
    entry.hash = hash;
}

void AddTextEntry(State& state, const char* name, const char* text) { AddEntry(state, name, text, HashString(text)); }

// One entry per loaded object of prefix; "not loaded" when there is none.
void AddObjectEntries(State& state, const char* label, const char* prefix, const char* version) {
    ObjectSearch search;
    if (FindLoaded(prefix, search) == 0) {
        char text[160];
        std::snprintf(text, sizeof(text), "%s%snot loaded", version ? version : "", version ? ", " : "");
        AddTextEntry(state, label, text);
        return;
    }
    for (int i = 0; i < search.count; ++i) {
        // Stays 0 in the entry when the file can't be opened; the text then says "(unreadable)".
        uint32_t hash = 0;
        char text[160];
        const bool read = HashFile(search.found[i].path, &hash);
        std::snprintf(text, sizeof(text), "%s%s%s%s", version ? version : "", version ? ", " : "",
                      search.found[i].fileName, read ? "" : " (unreadable)");
        AddEntry(state, label, text, hash);
    }
}

// The processor features the C library's math picks its code paths by, as
// the library itself sees them (after GLIBC_TUNABLES): the collision
// library's float sinf/cosf/sincosf and the exp/log/pow family take other
// bodies with FMA and AVX2, whose last bits differ. "+" active, "-" not.
void ProcessorFeatures(char* text, size_t size) {
#if defined(YX_HAVE_X86_FEATURES)
    std::snprintf(text, size, "%cfma %cfma4 %cavx2 %cavx512f", CPU_FEATURE_ACTIVE(FMA) ? '+' : '-',
                  CPU_FEATURE_ACTIVE(FMA4) ? '+' : '-', CPU_FEATURE_ACTIVE(AVX2) ? '+' : '-',
                  CPU_FEATURE_ACTIVE(AVX512F) ? '+' : '-');
#else
    std::snprintf(text, size, "no feature dispatch known");
#endif
}

// Runs with the state's lock held by Built. Entries are made in a fixed order because the final
// hash covers the printed text, where a swap of two lines would count as a difference.
void Build(State& state) {
    state.count = 0;
    char text[160];
    std::snprintf(text, sizeof(text), "header %d, package %s, %s precision", BT_BULLET_VERSION,
                  YX_BULLET_PACKAGE_VERSION, sizeof(btScalar) == sizeof(float) ? "single" : "double");
    AddTextEntry(state, "bullet", text);
#if defined(__clang__)
    const char* compiler = "clang";
#else
    const char* compiler = "gcc";
#endif
#if defined(__FMA__)
    const char* fma = ", fma enabled";
#else
    const char* fma = "";
#endif
    std::snprintf(text, sizeof(text), "%s %s, %s%s", compiler, __VERSION__, YX_FLOAT_FLAGS, fma);
    AddTextEntry(state, "compiler", text);
    std::snprintf(text, sizeof(text), "glibc %s", gnu_get_libc_version());
    AddTextEntry(state, "libc", text);
    ProcessorFeatures(text, sizeof(text));
    AddTextEntry(state, "processor", text);
    // The libraries the kit calls, by name: whatever else of the library
    // the process happens to load (its soft bodies) decides nothing.
    for (const char* library : {"libBulletCollision.so", "libBulletDynamics.so", "libLinearMath.so"})
        AddObjectEntries(state, "bullet object", library, nullptr);
    AddObjectEntries(state, "libm", "libm.so", nullptr);
    // Added libraries come last: with one object per prefix, the entries above number 8, leaving
    // 16 of the 24 for these.
    for (int i = 0; i < state.addedCount; ++i)
        AddObjectEntries(state, state.added[i].name, state.added[i].prefix, state.added[i].version);

    size_t used = 0;
    state.text[0] = '\0';
    for (int i = 0; i < state.count && used < sizeof(state.text); ++i) {
        const PkFingerprintEntry& entry = state.entries[i];
        const int n = std::snprintf(state.text + used, sizeof(state.text) - used, "%s: %s [0x%08X]\n", entry.name,
                                    entry.text, entry.hash);
        // snprintf returns the length it wanted to write, so used can pass the buffer's size when
        // a line is cut; the loop condition is what stops the next write.
        used += n > 0 ? static_cast<size_t>(n) : 0;
    }
    state.hash = HashString(state.text);
    state.built = true;
}

State& Built() {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.lock);
    if (!state.built)
        Build(state);
    return state;
}

}  // namespace

// The pointer leads into static storage and is never freed, but a rebuild after AddLibrary
// rewrites the characters behind it.
const char* PkBuildFingerprint::Text() { return Built().text; }

uint32_t PkBuildFingerprint::Hash() { return Built().hash; }

int PkBuildFingerprint::EntryCount() { return Built().count; }

PkFingerprintEntry PkBuildFingerprint::Entry(int i) {
    State& state = Built();
    // Built has already let go of this lock, which isn't recursive, so it can be taken again here
    // to copy the entry. An index out of range gives empty strings and hash 0.
    std::lock_guard<std::mutex> lock(state.lock);
    return i >= 0 && i < state.count ? state.entries[i] : PkFingerprintEntry{};
}

bool PkBuildFingerprint::AddLibrary(const char* name, const char* versionText, const char* objectPrefix) {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.lock);
    // A null name or prefix is refused like a full table of 8. Repeated names aren't looked for,
    // so adding a library twice makes two sets of entries.
    if (state.addedCount == static_cast<int>(sizeof(state.added) / sizeof(state.added[0])) || !name || !objectPrefix)
        return false;
    Added& added = state.added[state.addedCount++];
    Copy(added.name, sizeof(added.name), name);
    Copy(added.version, sizeof(added.version), versionText);
    Copy(added.prefix, sizeof(added.prefix), objectPrefix);
    // Forces a new Build even if the text was already made; the object itself is looked up then,
    // not here.
    state.built = false;
    return true;
}

bool PkBuildFingerprint::HashLoadedObject(const char* prefix, uint32_t* hash, char* fileName, size_t fileNameSize) {
    ObjectSearch search;
    // The hash pointer must not be null, since HashFile writes through it; fileName is optional
    // and is filled only on success.
    if (!prefix || FindLoaded(prefix, search) == 0 || !HashFile(search.found[0].path, hash))
        return false;
    if (fileName && fileNameSize)
        Copy(fileName, fileNameSize, search.found[0].fileName);
    return true;
}

}  // namespace Yx
