// What OxilApp's source files share (not for other files). Main thread only.
#pragma once
#include <cstdint>

#include "dialogue/strings/string_table_manager.h"

namespace Yx {

namespace oxil_app_internal {

inline const char* LineCodeIdText(int32_t lineCode) {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr ? tables->GetLineCodeText(lineCode) : nullptr;
}

}  // namespace oxil_app_internal

}  // namespace Yx
