#include "app/boot_scripts.h"

#include <cstring>
#include <new>
#include <string>

#include "resources/rs_blob.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

constexpr char kOpening[] = "\"data/";
constexpr char kClosing[] = ".lua\"";
constexpr int kScriptsPriorityClass = 3;

// The scan's view of the text: '/' for '\', '"' for '\'', lower case.
char Fold(char c) {
    if (c == '\\')
        return '/';
    if (c == '\'')
        return '"';
    if (c >= 'A' && c <= 'Z')
        return char(c - 'A' + 'a');
    return c;
}

}  // namespace

void ScanBootScriptPaths(const char* text, size_t length, Array<String>& out) {
    if (text == nullptr || length == 0)
        return;
    std::string folded(length, '\0');
    for (size_t i = 0; i < length; ++i)
        folded[i] = Fold(text[i]);
    size_t at = 0;
    while ((at = folded.find(kOpening, at)) != std::string::npos) {
        const size_t start = at + 1;
        const size_t closing = folded.find(kClosing, start);
        if (closing == std::string::npos)
            return;
        const size_t end = closing + std::strlen(kClosing) - 1;  // the closing quote
        // Only a path whose own closing quote is the first quote after it.
        // Otherwise the scan goes on from that first quote, so that an
        // unclosed or misspelt path does not hide the next one.
        const size_t firstQuote = folded.find('"', start);
        if (firstQuote == end) {
            out.PushBack(String(text + start, int(end - start)));
            at = end + 1;
        } else {
            at = firstQuote;
        }
    }
}

RsClumpInstance* LoadBootScriptGroup() {
    const BlobRef boot = BlobRef::Resolve(kBootScriptName);
    const BlobRef input = BlobRef::Resolve(kInputScriptName);
    auto* group = new (std::nothrow) RsClumpInstance;
    if (group == nullptr)
        return nullptr;
    group->Init(kBootGroupName);
    group->AddRef(1);
    group->AddMember(boot);
    group->AddMember(input);
    if (boot.IsValid()) {
        if (const Blob* blob = boot.Acquire()) {
            Array<String> paths;
            ScanBootScriptPaths(reinterpret_cast<const char*>(blob->bytes), size_t(blob->size), paths);
            for (const String& path : paths)
                group->AddMember(BlobRef::Resolve(path.CStr()));
            boot.Unlock();
        }
    }
    group->Request(kScriptsPriorityClass);
    return group;
}

}  // namespace Yx
