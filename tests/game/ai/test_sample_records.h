// The sample data's records (data/) as entries of an in-memory pack: the
// text read from the data folder, munged as the game pack holds it.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "profile/sample_data.h"
#include "resources/rs_test_support.h"

namespace Yx::test {

// The record at path (under data/) as the pack entry name of type
// descriptor.
inline MemRsFile::Entry SampleEntry(const char* name, const Rs_Descriptor& descriptor, const char* path) {
    const std::string text = SampleText(path);
    EXPECT_FALSE(text.empty()) << path;
    return MemRsFile::Entry(name, &descriptor, MungedText(text));
}

}  // namespace Yx::test
