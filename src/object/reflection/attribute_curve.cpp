#include "object/reflection/attribute_curve.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/trace.h"

namespace Yx {

namespace {

// Index of the t^power spread half of a segment: rows 0-3 hold t^0..t^3 of
// the three segments, and the fourth column of row s holds t^4 of segment s.
int SpreadIndex(int power, int segment) { return power < FittedCurve::kDegree ? power * 4 + segment : segment * 4 + 3; }

void PutU32(uint8_t* out, uint32_t value, bool swap) {
    for (int i = 0; i < 4; ++i) {
        const int shift = swap ? 24 - 8 * i : 8 * i;
        out[i] = uint8_t(value >> shift);
    }
}

void PutU16(uint8_t* out, uint16_t value, bool swap) {
    out[swap ? 1 : 0] = uint8_t(value);
    out[swap ? 0 : 1] = uint8_t(value >> 8);
}

// The polynomial of degree min(count - 1, 4) fitting (t[i], y[i]) in the
// least-squares sense (exactly through them for up to five points), as
// coefficients of powers of t. Solved in the local variable u in [0, 1]
// over the points' span, which keeps the system well conditioned, then
// expanded back to powers of t.
void FitPolynomial(const double* t, const double* y, int count, double (&coefficients)[5]) {
    for (double& c : coefficients)
        c = 0.0;
    if (count <= 0)
        return;
    const int degree = std::min(count - 1, FittedCurve::kDegree);
    const double t0 = t[0];
    const double span = t[count - 1] - t0;
    if (degree == 0 || !(span > 0.0)) {
        double sum = 0.0;
        for (int i = 0; i < count; ++i)
            sum += y[i];
        coefficients[0] = sum / count;
        return;
    }
    const int n = degree + 1;
    // Normal equations M a = r in u.
    double m[5][6] = {};
    for (int i = 0; i < count; ++i) {
        const double u = (t[i] - t0) / span;
        double powers[9];
        powers[0] = 1.0;
        for (int p = 1; p < 2 * n - 1; ++p)
            powers[p] = powers[p - 1] * u;
        for (int row = 0; row < n; ++row) {
            for (int col = 0; col < n; ++col)
                m[row][col] += powers[row + col];
            m[row][n] += powers[row] * y[i];
        }
    }
    // Gaussian elimination with partial pivoting.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row) {
            if (std::fabs(m[row][col]) > std::fabs(m[pivot][col]))
                pivot = row;
        }
        for (int k = 0; k <= n; ++k)
            std::swap(m[col][k], m[pivot][k]);
        if (m[col][col] == 0.0)
            continue;
        for (int row = col + 1; row < n; ++row) {
            const double f = m[row][col] / m[col][col];
            for (int k = col; k <= n; ++k)
                m[row][k] -= f * m[col][k];
        }
    }
    double a[5] = {};
    for (int row = n - 1; row >= 0; --row) {
        double sum = m[row][n];
        for (int k = row + 1; k < n; ++k)
            sum -= m[row][k] * a[k];
        a[row] = m[row][row] != 0.0 ? sum / m[row][row] : 0.0;
    }
    // u = alpha t + beta: sum_j a_j u^j = sum_k c_k t^k with
    // c_k = sum_{j>=k} a_j C(j,k) alpha^k beta^(j-k).
    const double alpha = 1.0 / span;
    const double beta = -t0 / span;
    static constexpr double kBinomial[5][5] = {
        {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
    double alphaPower[5];
    double betaPower[5];
    alphaPower[0] = betaPower[0] = 1.0;
    for (int p = 1; p < 5; ++p) {
        alphaPower[p] = alphaPower[p - 1] * alpha;
        betaPower[p] = betaPower[p - 1] * beta;
    }
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int j = k; j < n; ++j)
            sum += a[j] * kBinomial[j][k] * alphaPower[k] * betaPower[j - k];
        coefficients[k] = sum;
    }
}

}  // namespace

float FittedCurve::Spread(int power, int segment) const {
    return std::bit_cast<float>(uint32_t(spread[SpreadIndex(power, segment)]) << 16);
}

void FittedCurve::SetSpread(int power, int segment, float value) {
    spread[SpreadIndex(power, segment)] = uint16_t(std::bit_cast<uint32_t>(value) >> 16);
}

void FittedCurve::Reset() {
    std::memset(this, 0, sizeof *this);
    SetBreak(0, 1.0f);
    SetBreak(1, 1.0f);
}

bool FittedCurve::operator==(const FittedCurve& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }

AttributeCurve::AttributeCurve() { m_fitted.Reset(); }

float AttributeCurve::EvaluateFitted(const FittedCurve& curve, float t, float t2, float t3, float t4, float k) {
    const int s = FittedSegment(curve, t);
    const float base = curve.Coefficient(0, s) + curve.Coefficient(1, s) * t + curve.Coefficient(2, s) * t2 +
                       curve.Coefficient(3, s) * t3 + curve.Coefficient(4, s) * t4;
    const float spread = curve.Spread(0, s) + curve.Spread(1, s) * t + curve.Spread(2, s) * t2 +
                         curve.Spread(3, s) * t3 + curve.Spread(4, s) * t4;
    return base + k * spread;
}

void AttributeCurve::EvaluateFitted4(const FittedCurve* const (&curves)[4], const float (&t)[4], const float (&k)[4],
                                     float (&out)[4]) {
    for (int i = 0; i < 4; ++i) {
        const FittedCurve& curve = *curves[i];
        const float u = t[i];
        const float u2 = u * u;
        const float u3 = u2 * u;
        const float u4 = u2 * u2;
        const int s = FittedSegment(curve, u);
        const float base = curve.Coefficient(0, s) + curve.Coefficient(1, s) * u + curve.Coefficient(2, s) * u2 +
                           curve.Coefficient(3, s) * u3 + curve.Coefficient(4, s) * u4;
        const float spread = curve.Spread(0, s) + curve.Spread(1, s) * u + curve.Spread(2, s) * u2 +
                             curve.Spread(3, s) * u3 + curve.Coefficient(4, s) * u4;
        out[i] = base + k[i] * spread;
    }
}

void AttributeCurve::InitLinear(const Range<float>& values, const Range<float>& spreads) {
    const Key keys[2] = {{0.0f, values.min, spreads.min}, {1.0f, values.max, spreads.max}};
    SetKeys(keys, 2);
}

// Fitting keys into the fitted form. The keys are sorted by time (a later key
// at an equal time replaces the earlier one) and cut into at most three runs
// of at most four intervals each, split as evenly as the count allows; every
// run gets the lowest-degree polynomial through its keys, so that up to 13
// keys are met exactly and neighbouring runs meet at their shared key. Past
// 13 keys each of the three runs is a least-squares quartic. The breaks are
// the times of the keys shared by neighbouring runs; segments a short curve
// does not need repeat its last run, so the curve goes on past its last key
// as that run does. The spread values are fitted alike, and the minimum and
// maximum words hold the extremes of the key values.
void AttributeCurve::SetKeys(const Key* keys, uint32_t count) {
    m_keys.Clear();
    for (uint32_t i = 0; i < count; ++i) {
        const Key& key = keys[i];
        if (!std::isfinite(key.time) || !std::isfinite(key.value) || !std::isfinite(key.spread)) {
            Trace::Printf(TT_Object, TL_Warning, "AttributeCurve: key %u is not a finite number and is left out", i);
            continue;
        }
        m_keys.PushBack(key);
    }
    std::stable_sort(m_keys.begin(), m_keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m_keys.Count(); ++i) {
        if (kept > 0 && m_keys[kept - 1].time == m_keys[i].time)
            m_keys[kept - 1] = m_keys[i];
        else
            m_keys[kept++] = m_keys[i];
    }
    m_keys.Resize(kept);

    m_fitted.Reset();
    const int n = int(kept);
    if (n == 0)
        return;
    const int intervals = n - 1;
    const int segments = intervals == 0 ? 1 : std::min(3, (intervals + 3) / 4);
    float minValue = m_keys[0].value;
    float maxValue = m_keys[0].value;
    for (const Key& key : m_keys) {
        minValue = std::min(minValue, key.value);
        maxValue = std::max(maxValue, key.value);
    }

    Array<double> t;
    Array<double> values;
    Array<double> spreads;
    for (const Key& key : m_keys) {
        t.PushBack(key.time);
        values.PushBack(key.value);
        spreads.PushBack(key.spread);
    }
    for (int s = 0; s < FittedCurve::kSegments; ++s) {
        const int run = std::min(s, segments - 1);
        const int first = run * intervals / segments;
        const int last = (run + 1) * intervals / segments;
        double base[5];
        double spread[5];
        FitPolynomial(t.Data() + first, values.Data() + first, last - first + 1, base);
        FitPolynomial(t.Data() + first, spreads.Data() + first, last - first + 1, spread);
        for (int p = 0; p <= FittedCurve::kDegree; ++p) {
            m_fitted.SetCoefficient(p, s, float(base[p]));
            m_fitted.SetSpread(p, s, float(spread[p]));
        }
        if (s < 2)
            m_fitted.SetBreak(s, segments > 1 ? float(t[last]) : 1.0f);
    }
    m_fitted.SetRange(minValue, maxValue);
}

uint32_t AttributeCurve::WriteBinary(uint8_t (&out)[kWriteBytes], bool swap) const {
    PutU32(out, FittedCurve::kBinarySize, swap);
    for (int i = 0; i < 20; ++i)
        PutU32(out + 4 + 4 * i, std::bit_cast<uint32_t>(m_fitted.words[i]), swap);
    for (int i = 0; i < 16; ++i)
        PutU16(out + 84 + 2 * i, m_fitted.spread[i], swap);
    return kWriteBytes;
}

bool AttributeCurve::KeysEqual(const AttributeCurve& other) const {
    if (m_keys.Count() != other.m_keys.Count())
        return false;
    for (uint32_t i = 0; i < m_keys.Count(); ++i) {
        if (!(m_keys[i] == other.m_keys[i]))
            return false;
    }
    return true;
}

}  // namespace Yx
