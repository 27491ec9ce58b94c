// audiobank: writes event projects and voice banks from the sources in
// data/Audio/src.
//
//   audiobank <source folder> <data root>
//
// Every "<P>.audio" becomes "<data root>/Win/Audio/<P>/<P>.fev" and its
// programmer report "<data root>/Audio/Soundbanks/<P>/<P>_Win.PrRpt"; every
// "<P>_<L>.lines" becomes "<data root>/Win/Audio/SoundBanks/<P>_<L>/<L>_Streaming.fsb"
// with "<L>_Streaming.lines" beside it (line index, name, length and
// markers), and the bank's wave-bank data and markers
// "<data root>/Audio/SoundBanks/<P>_<L>/<L>_Streaming_Win.WvDta" and ".WvCue".
// The records are written with the engine's text writers from the same
// descriptions as the files, so they agree by construction. Sources are read in
// name order. Exit code 0 when everything was written, 1 with
// "<file>:<line>: <message>" otherwise.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audiobank/audiobank_builder.h"
#include "audiobank/audiobank_source.h"
#include "audiobank/audiobank_synth.h"

namespace {

namespace fs = std::filesystem;
using namespace Yx;
using namespace Yx::audiobank;

int Fail(const std::string& message) {
    std::fprintf(stderr, "audiobank: %s\n", message.c_str());
    return 1;
}

bool ReadText(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

bool WriteBytes(const fs::path& path, const void* bytes, size_t size) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), std::streamsize(size));
    return bool(out);
}

int Run(const fs::path& source, const fs::path& root) {
    std::error_code error;
    if (!fs::is_directory(source, error)) {
        return Fail(source.string() + ": not a folder");
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(source, error)) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".audio" || extension == ".lines")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    // The records the game resolves by name, packed by rspack from this
    // manifest (paths relative to its folder, the data root's Audio/).
    std::string manifest = "# Written by audiobank: the sound records the game resolves by name.\n";
    for (const fs::path& file : files) {
        std::string text;
        if (!ReadText(file, text)) {
            return Fail(file.string() + ": cannot be read");
        }
        SourceOutput output;
        std::string message;
        const std::string stem = file.stem().string();
        if (!BuildFromSource(file.string(), text, stem, file.parent_path().string(), output, message)) {
            return Fail(message);
        }
        for (const SourceFile& out : output.files) {
            const fs::path path = root / out.path;
            if (!WriteBytes(path, out.bytes.data(), out.bytes.size())) {
                return Fail(path.string() + ": cannot be written");
            }
            static const std::pair<const char*, const char*> kRecordTypes[] = {
                {".PrRpt", "AudioProgrammerReport"}, {".WvDta", "AudioWavebankData"}, {".WvCue", "AudioWavbankMarkers"}};
            const std::string extension = fs::path(out.path).extension().string();
            for (const auto& [suffix, type] : kRecordTypes) {
                if (extension == suffix && out.path.rfind("Audio/", 0) == 0) {
                    const std::string name = out.path.substr(0, out.path.size() - extension.size());
                    manifest += name + " " + type + " 2 record:" + out.path.substr(6) + "\n";
                }
            }
        }
    }
    const fs::path manifestPath = root / "Audio" / "Audio.manifest";
    if (!WriteBytes(manifestPath, reinterpret_cast<const uint8_t*>(manifest.data()), manifest.size())) {
        return Fail(manifestPath.string() + ": cannot be written");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: audiobank <source folder> <data root>\n");
        return 1;
    }
    return Run(argv[1], argv[2]);
}
