// Sample data of the repository as the resource system reads it.
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

namespace Yx::test {

// A munged text record: its length (terminator included), the format
// number, the text, a zero byte.
inline std::string Munged(const std::string& text) {
    const std::string body = "1\n" + text;
    const uint32_t length = uint32_t(body.size() + 1);
    std::string out;
    for (int i = 0; i < 4; ++i)
        out.push_back(char((length >> (8 * i)) & 0xFF));
    return out + body + '\0';
}

// A file below data/, empty when missing.
inline std::string SampleText(const char* path) {
    std::ifstream file(std::string(YX_SAMPLE_DATA_DIR "/") + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A file below data/ with every copy of part cut out: a library's tests
// read sample prototypes without a component that sits above it.
inline std::string SampleTextWithout(const char* path, const std::string& part) {
    std::string text = SampleText(path);
    for (size_t at; (at = text.find(part)) != std::string::npos;)
        text.erase(at, part.size());
    return text;
}

}  // namespace Yx::test
