// The float autocorrelation's rounding: the tempo estimate is built on it, so
// it must be exactly the sequential single-precision sum per lag, whatever
// lag grouping the implementation uses to vectorise.

#include "platform/VectorOps.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace V = Vortel::Vector;

namespace {

// The plain loop the results must match bit for bit.
std::vector<float> sequentialFloat(const std::vector<float> &x, int lags)
{
    const int n = int(x.size());
    std::vector<float> acf(size_t(lags), 0.0f);
    for (int k = 0; k < lags && k < n; ++k) {
        float sum = 0.0f;
        for (int i = 0; i + k < n; ++i) sum += x[i] * x[i + k];
        acf[k] = sum / float(n - k);
    }
    return acf;
}

// The same sums taken in double: what a wider accumulator would give.
std::vector<float> sequentialDouble(const std::vector<float> &x, int lags)
{
    const int n = int(x.size());
    std::vector<float> acf(size_t(lags), 0.0f);
    for (int k = 0; k < lags && k < n; ++k) {
        double sum = 0.0;
        for (int i = 0; i + k < n; ++i) sum += double(x[i]) * double(x[i + k]);
        acf[k] = float(sum / double(n - k));
    }
    return acf;
}

// Onset-curve-like values: non-negative, spread over several magnitudes.
std::vector<float> curve(int n)
{
    std::mt19937 random(20261216u);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (float &v : x) v = value(random) * value(random) * 1000.0f;
    return x;
}

struct LagCase {
    int length, lags;
};

} // namespace

class VectorAutoCorrelationRounding : public ::testing::TestWithParam<LagCase> {};

TEST_P(VectorAutoCorrelationRounding, IsTheSequentialSinglePrecisionSumPerLag)
{
    const auto [length, lags] = GetParam();
    const std::vector<float> x = curve(length);
    std::vector<float> got(size_t(lags), 99.0f);
    V::autoCorrelation(x.data(), length, got.data(), lags);
    const std::vector<float> want = sequentialFloat(x, lags);
    for (int k = 0; k < lags; ++k) EXPECT_EQ(got[k], want[k]) << "lag " << k;
}

// Lag counts below, at and past a multiple of eight, and past the input.
INSTANTIATE_TEST_SUITE_P(Sizes, VectorAutoCorrelationRounding,
    ::testing::Values(LagCase{1, 1}, LagCase{7, 3}, LagCase{9, 12}, LagCase{16, 8},
                      LagCase{17, 9}, LagCase{100, 50}, LagCase{690, 345},
                      LagCase{6890, 3445}),
    [](const ::testing::TestParamInfo<LagCase> &info) {
        return "Length" + std::to_string(info.param.length) + "Lags" + std::to_string(info.param.lags);
    });

// The case above would pass for a wider accumulator too if the data were
// kind; these values make single and double sums part ways.
TEST(VectorAutoCorrelation, SinglePrecisionSumsDifferFromDoubleOnes)
{
    const std::vector<float> x = curve(6890);
    const int lags = 3445;
    std::vector<float> got(static_cast<size_t>(lags));
    V::autoCorrelation(x.data(), int(x.size()), got.data(), lags);
    const std::vector<float> wide = sequentialDouble(x, lags);
    int differing = 0;
    for (int k = 0; k < lags; ++k) differing += got[k] != wide[k];
    EXPECT_GT(differing, lags / 2);
}
