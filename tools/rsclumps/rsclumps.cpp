// rsclumps: writes a "Main.Clumps" file from a text description.
//
//   rsclumps <description> <output>
//
// One item a line, in file order; blank lines and lines starting with '#'
// are skipped:
//   marker               the optional 0x00 '~' 'k' marker (and one byte)
//   type <name>          a type name
//   string <text>        a resource or clump name (the rest of the line)
//   member <s> <t>       a member: string index, type index
//   clump <s> <range>... a clump: name string index and range words, each
//                        "<first>+<count>" or one number (the word as is)
// Indices are written as given, so corrupt files can be described too; the
// counts are those of the items. Exit code 0 when the file was written, 1
// with a message otherwise.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& where, const char* message) {
    std::fprintf(stderr, "rsclumps: %s: %s\n", where.c_str(), message);
    return 1;
}

void PutU32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char((value >> shift) & 0xFF));
}

bool ParseWord(const std::string& text, uint32_t& out) {
    try {
        size_t used = 0;
        const size_t plus = text.find('+');
        if (plus == std::string::npos) {
            const unsigned long long value = std::stoull(text, &used, 0);
            out = uint32_t(value);
            return used == text.size() && value <= 0xFFFFFFFFull;
        }
        const unsigned long long first = std::stoull(text.substr(0, plus), &used, 0);
        size_t usedCount = 0;
        const unsigned long long count = std::stoull(text.substr(plus + 1), &usedCount, 0);
        out = uint32_t((first << 8) | count);
        return used == plus && usedCount == text.size() - plus - 1 && first <= 0xFFFFFF && count <= 0xFF;
    } catch (...) {
        return false;
    }
}

struct Clump {
    uint32_t name;
    std::vector<uint32_t> ranges;
};

int Run(const std::filesystem::path& input, const std::filesystem::path& output) {
    std::ifstream in(input);
    if (!in)
        return Fail(input.string(), "cannot be read");
    bool marker = false;
    std::vector<std::string> types;
    std::vector<std::string> strings;
    std::vector<std::pair<uint32_t, uint32_t>> members;
    std::vector<Clump> clumps;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string where = input.string() + ":" + std::to_string(number);
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string item;
        words >> item;
        if (item == "marker") {
            marker = true;
        } else if (item == "type" || item == "string") {
            const size_t start = line.find_first_not_of(' ', item.size());
            const std::string text = start == std::string::npos ? "" : line.substr(start);
            (item == "type" ? types : strings).push_back(text);
        } else if (item == "member") {
            std::string s, t;
            uint32_t stringIndex = 0, typeIndex = 0;
            if (!(words >> s >> t) || !ParseWord(s, stringIndex) || !ParseWord(t, typeIndex) || typeIndex > 0xFF)
                return Fail(where, "expected member <string index> <type index>");
            members.emplace_back(stringIndex, typeIndex);
        } else if (item == "clump") {
            std::string word;
            Clump clump{};
            if (!(words >> word) || !ParseWord(word, clump.name))
                return Fail(where, "expected clump <string index> <range>...");
            while (words >> word) {
                uint32_t range = 0;
                if (!ParseWord(word, range))
                    return Fail(where, "a range is <first>+<count> or a number");
                clump.ranges.push_back(range);
            }
            clumps.push_back(clump);
        } else {
            return Fail(where, "unknown item");
        }
    }
    if (types.size() > 255)
        return Fail(input.string(), "more than 255 types");

    std::string bytes;
    if (marker)
        bytes.append(std::string("\0~k\x01", 4));
    bytes.push_back(char(types.size()));
    for (const std::string& type : types)
        bytes.append(type).push_back('\0');
    PutU32(bytes, uint32_t(strings.size()));
    for (const std::string& text : strings)
        bytes.append(text).push_back('\0');
    PutU32(bytes, uint32_t(members.size()));
    for (const auto& [stringIndex, typeIndex] : members) {
        PutU32(bytes, stringIndex);
        bytes.push_back(char(typeIndex));
    }
    PutU32(bytes, uint32_t(clumps.size()));
    for (const Clump& clump : clumps) {
        PutU32(bytes, clump.name);
        PutU32(bytes, uint32_t(clump.ranges.size()));
        for (const uint32_t range : clump.ranges)
            PutU32(bytes, range);
    }
    if (output.has_parent_path())
        std::filesystem::create_directories(output.parent_path());
    std::ofstream out(output, std::ios::binary);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size())))
        return Fail(output.string(), "cannot be written");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rsclumps <description> <output>\n");
        return 1;
    }
    return Run(argv[1], argv[2]);
}
