/*
 * Holds the run's language in one plain global and ties the language names to their values through
 * the enum registry.
 */
#include "object/reflection/languages.h"

#include <typeinfo>

#include "object/reflection/enum_registry.h"

namespace Yx {
namespace {

int32_t g_currentLanguage = kLanguageNone;

}  // namespace

void RegisterLanguagesEnum() {
    YX_REGISTER_ENUM(kLANG_enUS);
    YX_REGISTER_ENUM(kLANG_frFR);
    YX_REGISTER_ENUM(kLANG_itIT);
    YX_REGISTER_ENUM(kLANG_deDE);
    YX_REGISTER_ENUM(kLANG_esES);
    YX_REGISTER_ENUM(kLANG_jaJP);
}

bool LanguagesFromName(const char* name, int32_t& value) {
    if (name == nullptr)
        return false;
    // The macro registers under the enumerator's own type, which is this same key;
    // RegisterLanguagesEnum must have run first.
    return EnumRegistry::FindValue(typeid(Languages), name, value);
}

int32_t CurrentLanguage() { return g_currentLanguage; }

int32_t SetCurrentLanguage(int32_t language) {
    const int32_t previous = g_currentLanguage;
    g_currentLanguage = language;
    return previous;
}

}  // namespace Yx
