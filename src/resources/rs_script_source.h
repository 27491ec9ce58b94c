// The script host's chunk source: chunk names are "Blob" resources.
#pragma once
#include "object/script/script_loader.h"

namespace Yx {

class RsScriptSource final : public ScriptResourceSource {
public:
    // Resolves under the mount lock; loads blocking at priority 1000.
    ScriptResourceStatus Read(const char* name, Array<char>& bytes) override;
};

}  // namespace Yx
