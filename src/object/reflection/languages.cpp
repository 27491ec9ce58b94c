#include "object/reflection/languages.h"

#include <typeinfo>

#include "object/reflection/enum_registry.h"

namespace Yx {
namespace {

int32_t g_currentLanguage = kLanguageNone;

}  // namespace

void RegisterLanguagesEnum() {
    EnumRegistry::Register("kLANG_enUS", kLANG_enUS);
    EnumRegistry::Register("kLANG_frFR", kLANG_frFR);
    EnumRegistry::Register("kLANG_itIT", kLANG_itIT);
    EnumRegistry::Register("kLANG_deDE", kLANG_deDE);
    EnumRegistry::Register("kLANG_esES", kLANG_esES);
    EnumRegistry::Register("kLANG_jaJP", kLANG_jaJP);
}

bool LanguagesFromName(const char* name, int32_t& value) {
    if (name == nullptr)
        return false;
    return EnumRegistry::FindValue(typeid(Languages), name, value);
}

int32_t CurrentLanguage() { return g_currentLanguage; }

int32_t SetCurrentLanguage(int32_t language) {
    const int32_t previous = g_currentLanguage;
    g_currentLanguage = language;
    return previous;
}

}  // namespace Yx
