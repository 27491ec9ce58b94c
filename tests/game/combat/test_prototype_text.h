// A prototype library of one file, "Data/All.proto", whose text a test
// gives (a literal that outlives the source). Install registers the base
// entity prototype, installs the source and loads the library; Uninstall
// puts the previous source back and clears the table.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <fstream>
#include <sstream>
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

#ifdef YX_SAMPLE_DATA_DIR
// The library as the game loads it with one sample file of
// "Data/Prototypes" (name, e.g. "Weapons.proto") beside empty library files.
class SamplePrototypeFile : public PrototypeFileSource {
public:
    explicit SamplePrototypeFile(const char* name) : m_name(name) {}
    bool ReadFile(const char* path, String& text) override {
        const std::string wanted = path;
        for (const char* library : kPrototypeLibraryFiles)
            if (wanted == library) {
                text = "";
                return true;
            }
        if (wanted != std::string("Data/Prototypes/") + m_name)
            return false;
        std::ifstream in(std::string(YX_SAMPLE_DATA_DIR "/") + path);
        std::ostringstream all;
        all << in.rdbuf();
        text = all.str().c_str();
        return !all.str().empty();
    }
    void ListFolder(const char* folder, Array<String>& names) override {
        if (std::string(folder) == "Data/Prototypes")
            names.PushBack(String(m_name));
    }

private:
    const char* m_name;
};
#endif

}  // namespace Yx::test
