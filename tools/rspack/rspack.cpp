// rspack: writes a pack pair (".~p" data file, ".~h" index) from a manifest.
//
//   rspack <manifest> <output.~p>
//
// A manifest line is "<name> <type> <kind> <source>"; blank lines and lines
// starting with '#' are skipped. kind is 1 (stored) or 2 (zlib). source is
// "text:<the rest of the line>", "file:<path>", "record:<path>" (a file of
// text data packed in the munged form of text records), or the path of a
// munged ".~c" file (its kind, sizes and hash record come from its header;
// the kind column is then "-"). Paths are relative to the manifest's folder.
// Exit code 0 when the pack was written, 1 with a message otherwise.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/string.h"
#include "resources/files/file.h"
#include "resources/files/file_system.h"
#include "resources/files/mem_file.h"
#include "resources/rs_manager.h"
#include "resources/rs_pack_writer.h"

namespace {

using Yx::String;

int Fail(const std::string& where, const char* message) {
    std::fprintf(stderr, "rspack: %s: %s\n", where.c_str(), message);
    return 1;
}

bool ReadFileBytes(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    out = bytes.str();
    return true;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

int Run(const std::filesystem::path& manifestPath, const std::filesystem::path& output) {
    std::ifstream manifest(manifestPath);
    if (!manifest)
        return Fail(manifestPath.string(), "cannot be read");
    const std::filesystem::path folder = manifestPath.parent_path();
    std::filesystem::create_directories(output.parent_path());

    Yx::RsPackWriter writer;
    String error;
    if (!writer.Begin(output.string().c_str(), error))
        return Fail(output.string(), error.CStr());
    std::string line;
    for (int number = 1; std::getline(manifest, line); ++number) {
        const std::string where = manifestPath.string() + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string name, type, kind, source;
        fields >> name >> type >> kind >> std::ws;
        std::getline(fields, source);
        if (name.empty() || type.empty() || kind.empty() || source.empty())
            return Fail(where, "expected \"<name> <type> <kind> <source>\"");
        const Yx::RsHashRecord noHash = {};
        bool ok;
        const bool record = source.rfind("record:", 0) == 0;
        if (source.rfind("text:", 0) == 0 || source.rfind("file:", 0) == 0 || record) {
            std::string bytes = source.substr(record ? 7 : 5);
            if (source[0] != 't' && !ReadFileBytes(folder / bytes, bytes))
                return Fail(where, "the source file cannot be read");
            if (record) {
                Yx::MemFile framed(bytes.size() + 32);
                Yx::Rs_ObjectManagerBase::WriteMungedText(bytes.data(), uint32_t(bytes.size()), framed);
                bytes.assign(reinterpret_cast<const char*>(framed.Data()), size_t(framed.GetSize()));
            }
            if (kind != "1" && kind != "2")
                return Fail(where, "kind must be 1 (stored) or 2 (zlib)");
            ok = writer.Add(name.c_str(), type.c_str(), nullptr, 0, bytes.data(), bytes.size(),
                            uint32_t(std::stoul(kind)), noHash, error);
        } else if (EndsWith(source, ".~c")) {
            const std::string path = std::filesystem::absolute(folder / source).string();
            Yx::File* file = Yx::File::Open(path.c_str(), Yx::File::kRead, Yx::kRootNone);
            if (file == nullptr)
                return Fail(where, "the munged file cannot be opened");
            Yx::RsMungedFileBody body;
            ok = Yx::Rs_ReadMungedFile(*file, body, error);
            delete file;
            ok = ok && writer.AddStored(name.c_str(), type.c_str(), body.kind, body.stored.Data(), body.stored.Count(),
                                        body.extraSize, body.dataSize, body.hash, error);
        } else {
            return Fail(where, "the source must be text:..., file:..., record:... or a .~c file");
        }
        if (!ok)
            return Fail(where, error.CStr());
    }
    if (!writer.Finish(error))
        return Fail(output.string(), error.CStr());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rspack <manifest> <output.~p>\n");
        return 1;
    }
    Yx::FileSystem::Init();
    const int result = Run(std::filesystem::absolute(argv[1]), std::filesystem::absolute(argv[2]));
    Yx::FileSystem::Shutdown();
    return result;
}
