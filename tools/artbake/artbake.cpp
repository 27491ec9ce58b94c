// artbake: the game's art from text descriptions (see art_bake.h).
//
//   artbake <art folder> <output folder>
//
// Writes the textures, materials, meshes and mesh sets under
// <output folder>/Art and <output folder>/Art.manifest, which rspack packs.
// Exit code 0 when everything was written, 1 with one message naming the
// file and line of the first problem otherwise (nothing written then).
#include <cstdio>
#include <string>

#include "artbake/art_bake.h"
#include "resources/files/file_system.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: artbake <art folder> <output folder>\n");
        return 1;
    }
    Yx::FileSystem::Init();
    std::string message;
    const bool baked = Yx::artbake::BakeFolder(argv[1], argv[2], message);
    Yx::FileSystem::Shutdown();
    if (!baked) {
        std::fprintf(stderr, "artbake: %s\n", message.c_str());
        return 1;
    }
    return 0;
}
