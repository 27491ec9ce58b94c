// shaderpack <manifest> <output folder>: writes the compiled shader library
// files the manifest names into the folder (data/shaders → Win/Shaders).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "shaderpack/shader_pack.h"

// Exit status is 2 for a wrong argument count, 1 when packing or writing fails and 0 when each
// packed file is in place.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: shaderpack <manifest> <output folder>\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const Yx::shaderpack::PackResult result = Yx::shaderpack::PackShaders(argv[1]);
    // main touches the output folder only after the whole manifest has packed, so a refused
    // manifest leaves the files already there as they were.
    if (!result.ok) {
        std::fprintf(stderr, "shaderpack: %s\n", result.error.c_str());
        return 1;
    }
    std::error_code error;
    // The error is not looked at here: if the folder cannot be made, opening the first temporary
    // file fails and reports it.
    std::filesystem::create_directories(argv[2], error);
    size_t programs = 0;
    for (const Yx::shaderpack::PackedFile& file : result.files) {
        const std::filesystem::path path = std::filesystem::path(argv[2]) / file.name;
        const std::filesystem::path temporary = path.string() + ".tmp";
        {
            // The inner scope closes the stream before the rename, so the last buffered bytes are
            // handed over while the file still has its temporary name.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
            if (!out) {
                std::fprintf(stderr, "shaderpack: %s cannot be written\n", path.c_str());
                return 1;
            }
        }
        // The temporary file lies in the same folder, so the rename replaces an older file of that
        // name in one step.
        std::filesystem::rename(temporary, path, error);
        if (error) {
            std::fprintf(stderr, "shaderpack: %s cannot be written\n", path.c_str());
            return 1;
        }
        programs += file.programs.size();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("shaderpack: %zu files, %zu programs in %.1f ms\n", result.files.size(), programs, ms);
    return 0;
}
