// Short interned names for the level tests' tables.
#pragma once

#include "core/name.h"

namespace Yx {

inline Name N(const char* text) { return Name::Intern(text); }

}  // namespace Yx
