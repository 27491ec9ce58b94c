// Range: a minimum and a maximum (Range<int>, Range<float>).
#pragma once

namespace Yx {

template <class T>
struct Range {
    T min{};
    T max{};

    bool IsEmpty() const { return max < min; }
    bool Contains(const T& v) const { return !(v < min) && !(max < v); }
    T Clamp(const T& v) const { return v < min ? min : (max < v ? max : v); }
    T Length() const { return max - min; }

    friend bool operator==(const Range&, const Range&) = default;
};

}  // namespace Yx
