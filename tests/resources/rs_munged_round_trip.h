// A text record through its type's munged form: written by the type's
// manager, read back by it, and both sides as the type's text, so a test
// compares every attribute (arrays and references included) at once.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "object/text/text_output_data_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_manager.h"

namespace Yx::test {

// The record as its descriptor's writer puts it.
inline std::string RecordText(const Rs_Descriptor& descriptor, const void* object) {
    TextOutputDataStream stream(kMEMTAG_RsrcSystem);
    descriptor.writer(object, stream);
    return stream.Text().CStr();
}

// The munged bytes of object.
inline std::string MungedBytes(const Rs_Descriptor& descriptor, void* object) {
    MemFile file;
    descriptor.manager->WriteMunged(object, descriptor, file);
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// Builds an instance from munged bytes as a load does (null on failure);
// the caller destroys it through the manager.
inline void* ConstructMunged(const Rs_Descriptor& descriptor, const std::string& bytes) {
    MemFile data(const_cast<char*>(bytes.data()), bytes.size(), false, false);
    RsCacheHelper helper;
    return descriptor.manager->ConstructFromData(helper, descriptor, nullptr, nullptr, &data, nullptr);
}

// Writes object munged, reads it back and expects the same text.
inline void ExpectMungedRoundTrip(const Rs_Descriptor& descriptor, void* object) {
    void* back = ConstructMunged(descriptor, MungedBytes(descriptor, object));
    ASSERT_NE(back, nullptr) << descriptor.name;
    EXPECT_EQ(RecordText(descriptor, back), RecordText(descriptor, object)) << descriptor.name;
    descriptor.manager->DestroyObject(descriptor, back);
}

}  // namespace Yx::test
