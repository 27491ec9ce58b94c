// The shader packer: compiled shader library files from the project's GLSL
// sources, a manifest and a table of state blocks (data/shaders). Every
// parameter a program's text names is one of the renderer's shader
// variables; the packer gives each its registers (or sampler unit) per
// program, writes the parameter records and binding items, and prepends the
// matching aliases and the shared prelude to each shader's text.
//
// Manifest lines (words apart by blanks, '#' starts a comment):
//   prelude vertex|pixel <file>      text every shader of that stage starts with
//   states <file>                    the state-block table
//   sampler <name> <address> <filter>  clamp|wrap|mirror|border, point|linear
//   registers <name> <count>         float registers (1-255) of an array variable
//   shader <name> vertex|pixel <file> [DEFINE ...]
//   file <Name.fxo>                  the programs after it go to that file
//   program <name> <vertex shader> <pixel shader> <state block> [modifier; ...]
//   uber <kind> [branch suffix ...]  a kind's recipe (a permutation when
//                                    branches are named, without the '_')
// State-block table lines: "block <Name>", then "<State> = <value>" lines
// changing the device's default words.
//
// Ownership: plain values. Threading: one thread at a time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "render/device/shader_library_format.h"

namespace Yx::shaderpack {

struct PackedFile {
    std::string name;  // "Mesh.fxo"
    std::vector<uint8_t> bytes;
    std::vector<std::string> programs;
};

struct PackResult {
    bool ok = false;
    // "<file>:<line>: <what>" when refused.
    std::string error;
    std::vector<PackedFile> files;
};

// Packs every file the manifest names, in its order.
PackResult PackShaders(const std::string& manifestPath);

// Applies one "<State> = <value>" text to block; false with the reason.
bool ApplyStateModifier(const std::string& text, RenderStateBlock& block, std::string& why);

}  // namespace Yx::shaderpack
