// Languages: the languages the game ships text and voice for, and the one
// chosen for this run. The configuration chooses it at start-up; dialogue,
// the user interface and the profile read it.
#pragma once
#include <cstdint>

namespace Yx {

enum Languages : int32_t {
    kLANG_enUS = 0,
    kLANG_frFR = 1,
    kLANG_itIT = 2,
    kLANG_deDE = 3,
    kLANG_esES = 4,
    kLANG_jaJP = 5,
};

// Held wherever a language variable has none; not a name of the enumeration.
inline constexpr int32_t kLanguageNone = 6;

// Enters the kLANG_ names in the enum registry.
void RegisterLanguagesEnum();
// The value of a kLANG_ name: false, value untouched, when it is unknown.
bool LanguagesFromName(const char* name, int32_t& value);

// The run's language; kLanguageNone (or more) until one is chosen. Set on
// the main thread during start-up, read afterwards.
int32_t CurrentLanguage();
// Answers the previous value.
int32_t SetCurrentLanguage(int32_t language);

}  // namespace Yx
