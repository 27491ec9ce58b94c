// Mounting the packs: which packs are mounted at start, in which order,
// the patch pack, and the language pack with its switch at run time.
//
// Name precedence follows mount order: the patch pack first, then the packs
// of "Win/Packs" by sort key and, where keys tie (every file of this
// platform answers -1), by name, so that every machine mounts the same packs
// in the same order; the language pack last.
//
// Threading: main thread only. A pack enters its names under the mount
// lock, and the language switch exchanges a mounted pack's contents under
// the mount, row and device locks, so other threads may resolve and read
// meanwhile.
#pragma once
#include <cstddef>
#include <cstdint>

namespace Yx {

class RsPackFile;

enum RsPatchSource : int {
    kRsPatchNone = 0,
    kRsPatchFromPacks = 1,
    kRsPatchFromFolder = 2,
};

// Where the mounted patch pack came from.
RsPatchSource Rs_GetPatchSource();

// The language code of index: "enUS", "frFR", "itIT", "deDE", "esES",
// "jaJP"; "enUS" above 5 (and below 0).
const char* Rs_LanguageCode(int languageIndex);

// Whether path names a language pack: it contains "/loc_" (without case,
// '\' read as '/').
bool Rs_IsLocalisationPackPath(const char* path);

// Opens, binds and registers the pack at path (under the read root). Null
// for a language pack when allowLocalisation is false, a path already
// mounted (without case), a pack that is not valid or cannot be bound, or a
// full mounted-file table.
RsPackFile* Rs_MountPack(const char* path, bool allowLocalisation);

// Mounts the patch pack, then every pack of "Win/Packs" (none whose name
// ends in "Patch.~p", none of a language), then the "enUS" language pack;
// only when the "UsePackfiles" switch is on. Once, at start.
void Rs_MountPacks();

// Mounts the language pack of languageIndex ("enUS" when it is missing), or
// makes the mounted one take over that language's contents and reloads the
// loaded entries from it. An error when no language pack exists at all.
void Rs_MountLocalizationPack(int languageIndex);

// Opens and binds the pack a script names, without registering its names
// (the script function RegisterPackfile). The name (length bytes and a
// terminator, as script strings have) comes
// from data: it resolves inside the packs folder of the data root, given
// from there ("Extra.~p") or from the root ("Win/Packs/Extra.~p"). False,
// with one error line whose text does not depend on what exists, for a name
// that leaves that folder (core/data_name.h) and for a pack that is missing
// or not valid.
bool Rs_RegisterPackfile(const char* name, size_t length);

// Deletes every pack made here (shut-down, after the mounted-file table was
// emptied and the instance manager destroyed), and forgets the patch source.
void Rs_DeletePacks();

}  // namespace Yx
