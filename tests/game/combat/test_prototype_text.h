// A prototype library of one file, "Data/All.proto", whose text a test
// gives (a literal that outlives the source). Install registers the base
// entity prototype, installs the source and loads the library; Uninstall
// puts the previous source back and clears the table.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <string>

#include "core/array.h"
#include "core/string.h"
#include "object/prototype/prototype_library.h"

namespace Yx::test {

class OneFilePrototypes : public PrototypeFileSource {
public:
    explicit OneFilePrototypes(const char* text) : m_text(text) {}
    bool Install() {
        RegisterBaseEntityPrototype();
        m_previous = SetPrototypeFileSource(this);
        return LoadPrototypeLibrary(*this);
    }
    void Uninstall() {
        SetPrototypeFileSource(m_previous);
        ClearPrototypeTable();
    }
    bool ReadFile(const char* path, String& text) override {
        if (std::string(path) != "Data/All.proto")
            return false;
        text = m_text;
        return true;
    }
    void ListFolder(const char* folder, Array<String>& names) override {
        if (std::string(folder) == "Data")
            names.PushBack(String("All.proto"));
    }

private:
    const char* m_text;
    PrototypeFileSource* m_previous = nullptr;
};

}  // namespace Yx::test
