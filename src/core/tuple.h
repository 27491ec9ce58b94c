// Tuple: a plain record of up to five members, laid out in order. Text data
// writes it between "<" and ">".
#pragma once
#include <cstddef>
#include <type_traits>
#include <utility>

namespace Yx {

inline constexpr size_t kTupleMaxMembers = 5;

namespace detail {

template <size_t I, class T>
struct TupleMember {
    T value{};
};

template <class Seq, class... T>
struct TupleBase;

template <size_t... I, class... T>
struct TupleBase<std::index_sequence<I...>, T...> : TupleMember<I, T>... {
    TupleBase() = default;
    template <class... U>
    explicit TupleBase(U&&... v) : TupleMember<I, T>{std::forward<U>(v)}... {}
};

template <size_t I, class T>
T& MemberOf(TupleMember<I, T>& m) {
    return m.value;
}
template <size_t I, class T>
const T& MemberOf(const TupleMember<I, T>& m) {
    return m.value;
}

}  // namespace detail

template <class... T>
struct Tuple : detail::TupleBase<std::index_sequence_for<T...>, T...> {
    static_assert(sizeof...(T) >= 1 && sizeof...(T) <= kTupleMaxMembers, "a Tuple holds one to five members");
    using Base = detail::TupleBase<std::index_sequence_for<T...>, T...>;
    static constexpr size_t kCount = sizeof...(T);

    Tuple() = default;
    // clang-format off
    template <class... U>
        requires(sizeof...(U) == sizeof...(T) &&
                 !(sizeof...(U) == 1 && (std::is_same_v<std::remove_cvref_t<U>, Tuple> || ...)))
    explicit Tuple(U&&... v) : Base(std::forward<U>(v)...) {}
    // clang-format on

    template <size_t I>
    auto& Get() {
        return detail::MemberOf<I>(*this);
    }
    template <size_t I>
    const auto& Get() const {
        return detail::MemberOf<I>(*this);
    }

    // Member-wise copy. Each member's own assignment takes the new value
    // before it lets the old one go, so a Name member keeps its entry alive
    // when a tuple is assigned a copy of itself.
    void Assign(const Tuple& other) { *this = other; }

    friend bool operator==(const Tuple& a, const Tuple& b) { return Equal(a, b, std::index_sequence_for<T...>{}); }

private:
    template <size_t... I>
    static bool Equal(const Tuple& a, const Tuple& b, std::index_sequence<I...>) {
        return ((a.template Get<I>() == b.template Get<I>()) && ...);
    }
};

}  // namespace Yx
