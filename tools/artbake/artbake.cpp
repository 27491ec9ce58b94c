// artbake: the game's art from text descriptions (see art_bake.h).
//
//   artbake <art folder> <output folder> [<name prefix>]
//
// Writes the textures, materials, meshes and mesh sets under
// <output folder>/<prefix> and <output folder>/<prefix>.manifest, which
// rspack packs; the prefix is "Art" unless given (a plain folder name).
// Exit code 0 when everything was written, 1 with one message naming the
// file and line of the first problem otherwise (nothing written then).
#include <cstdio>
#include <string>

#include "artbake/art_bake.h"
#include "resources/files/file_system.h"

int main(int argc, char** argv) {
    const std::string prefix = argc == 4 ? argv[3] : Yx::artbake::kDefaultPrefix;
    if ((argc != 3 && argc != 4) || prefix.empty() || prefix.find_first_of("/\\. ") != std::string::npos) {
        std::fprintf(stderr, "usage: artbake <art folder> <output folder> [<name prefix>]\n");
        return 1;
    }
    Yx::FileSystem::Init();
    std::string message;
    const bool baked = Yx::artbake::BakeFolder(argv[1], argv[2], message, prefix);
    Yx::FileSystem::Shutdown();
    if (!baked) {
        std::fprintf(stderr, "artbake: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
