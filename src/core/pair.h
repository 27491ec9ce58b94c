// Pair: two values, compared member by member.
#pragma once

namespace Yx {

template <class A, class B = A>
struct Pair {
    A first{};
    B second{};

    friend bool operator==(const Pair&, const Pair&) = default;
    friend auto operator<=>(const Pair&, const Pair&) = default;
};

}  // namespace Yx
