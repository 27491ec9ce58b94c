// Records read and written as the game does: the text as a munged entry of
// an in-memory resource file, resolved by name and built by its type's
// reader; written back by its type's writer.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "object/text/text_output_data_stream.h"
#include "profile/sample_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_test_support.h"

namespace Yx::test {

class RecordFiles : public RsFixture {
protected:
    // Entries without data under the names the texts' references name, so
    // that those resolve.
    void AddNames(const std::vector<std::pair<const char*, Rs_Descriptor*>>& names) {
        std::vector<MemRsFile::Entry> entries;
        for (const auto& [name, descriptor] : names)
            entries.emplace_back(name, descriptor, "");
        ASSERT_NE(AddFile("names.pack", std::move(entries)), nullptr);
    }

    // The instance text loads to as a resource of descriptor's type (under
    // name, or a name of its own); null when the read failed.
    void* Load(Rs_Descriptor& descriptor, const std::string& text, std::string name = {}) {
        if (name.empty())
            name = "Records/Record" + std::to_string(m_loaded);
        const std::string file = "record" + std::to_string(m_loaded++) + ".pack";
        if (AddFile(file.c_str(), {{name, &descriptor, Munged(text)}}) == nullptr)
            return nullptr;
        return manager->GetInline(Rs_ResolveName(name.c_str(), descriptor), descriptor);
    }

    static std::string Write(const Rs_Descriptor& descriptor, const void* instance) {
        TextOutputDataStream out;
        EXPECT_TRUE(descriptor.writer(instance, out));
        return out.Text().CStr();
    }

private:
    uint32_t m_loaded = 0;
};

}  // namespace Yx::test
