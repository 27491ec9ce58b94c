// The prototype library's files from disk: names under the read root, found
// without regard to letter case.
//
// The application installs one with SetPrototypeFileSource before the
// "Prototype Init" thread starts; it keeps no state, so that thread may use
// it freely.
#pragma once
#include "core/array.h"
#include "core/string.h"
#include "object/prototype/prototype_library.h"

namespace Yx {

class DiskPrototypeFileSource : public PrototypeFileSource {
public:
    // False for a missing file, one larger than kMaxPrototypeFileBytes
    // (logged, not read) or a failed read.
    bool ReadFile(const char* path, String& text) override;
    // The files (no folders, no hidden entries) of the folder under the read
    // root.
    void ListFolder(const char* folder, Array<String>& names) override;
};

}  // namespace Yx
