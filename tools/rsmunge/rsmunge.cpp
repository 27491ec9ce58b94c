// rsmunge: munges the text sources of binary resource types (dialog sets,
// reaction sets) into munged files through the engine's own loaders and
// writers, and writes the manifest that rspack packs them from.
//
//   rsmunge <source folder> <name prefix> <output folder>
//
// Every file of the source folder whose extension a registered type claims
// and reads as text becomes <output folder>/<stem>.<ext>.~c, the resource
// "<name prefix>/<stem>" of that type, listed in <output folder>/<last part
// of the output folder>.manifest. The munged file is read back before it is
// listed. Exit code 0 when every source was munged, 1 with one message
// naming the first source that was not.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/array.h"
#include "object/text/text_input_data_stream.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"

namespace {

int Fail(const std::string& where, const char* message) {
    std::fprintf(stderr, "rsmunge: %s: %s\n", where.c_str(), message);
    return 1;
}

// The binary type that reads the extension from text, or null.
Yx::Rs_Descriptor* TypeOf(const std::string& extension) {
    Yx::Array<Yx::Rs_Descriptor*> types;
    Yx::Rs_FindDescriptorsByExtension(types, extension.c_str());
    for (Yx::Rs_Descriptor* type : types)
        if (type->kind == Yx::kRsKindBinary && type->reader != nullptr)
            return type;
    return nullptr;
}

int Run(const std::filesystem::path& sources, const std::string& prefix, const std::filesystem::path& output) {
    std::error_code error;
    if (!std::filesystem::is_directory(sources, error))
        return Fail(sources.string(), "not a folder");
    std::filesystem::create_directories(output, error);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(sources, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string manifest = "# Written by rsmunge from " + sources.filename().string() + "; packed by rspack.\n";
    for (const std::filesystem::path& source : files) {
        const std::string extension = source.extension().string().substr(source.extension().empty() ? 0 : 1);
        Yx::Rs_Descriptor* type = TypeOf(extension);
        if (type == nullptr)
            continue;
        const std::string where = source.string();
        // Read through the type's own text reader; any error refuses it.
        std::ifstream text(source, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(text)), std::istreambuf_iterator<char>());
        Yx::TextInputDataStream stream(bytes.c_str(), bytes.size());
        void* instance = nullptr;
        if (!text || !type->reader(&instance, stream) || instance == nullptr) {
            if (instance != nullptr)
                type->manager->DestroyObject(*type, instance);
            return Fail(where, "the source cannot be read");
        }
        const std::string munged = source.filename().string() + ".~c";
        const std::string target = (output / munged).string();
        Yx::File* out = Yx::File::Open(target.c_str(), Yx::File::kRead | Yx::File::kWrite | Yx::File::kCreateOrReplace,
                                       Yx::kRootNone);
        const bool written = out != nullptr && Yx::Rs_WriteMungedFile(instance, *type, true, *out);
        type->manager->DestroyObject(*type, instance);
        delete out;
        if (!written)
            return Fail(target, "cannot be written");
        // Read back as the game reads it.
        Yx::File* in = Yx::File::Open(target.c_str(), Yx::File::kRead, Yx::kRootNone);
        const char* reason = nullptr;
        void* back = in != nullptr ? Yx::Rs_LoadMungedFile(*in, *type, Yx::kMungedPlatformWin, &reason) : nullptr;
        delete in;
        if (back == nullptr)
            return Fail(target, reason != nullptr ? reason : "does not read back");
        type->manager->DestroyObject(*type, back);
        manifest += prefix + "/" + source.stem().string() + " " + type->name + " - " + munged + "\n";
    }
    std::ofstream file(output / (output.filename().string() + ".manifest"));
    file << manifest;
    return file ? 0 : Fail(output.string(), "the manifest cannot be written");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: rsmunge <source folder> <name prefix> <output folder>\n");
        return 1;
    }
    Yx::FileSystem::Init();
    const int result = Run(std::filesystem::absolute(argv[1]), argv[2], std::filesystem::absolute(argv[3]));
    Yx::FileSystem::Shutdown();
    return result;
}
