// The bytes a record or a message writes, for tests that pin byte forms.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/stream.h"
#include "net/net_message.h"

namespace Yx::test {

using Bytes = std::vector<uint8_t>;

// A message's wire form (WriteTo), or a record's byte form (Serialize).
template <class T>
Bytes WireOf(T& value) {
    ArrayWriter writer;
    if constexpr (std::is_base_of_v<NetMessage, T>)
        EXPECT_TRUE(value.WriteTo(writer));
    else
        EXPECT_TRUE(value.Serialize(writer));
    return Bytes(writer.Bytes().begin(), writer.Bytes().end());
}

}  // namespace Yx::test
