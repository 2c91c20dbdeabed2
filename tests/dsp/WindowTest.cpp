/*
 * Checks the window tables of Window and SincWindow against closed-form values at chosen indices,
 * where the formulas give exact or known numbers. Each window's stored area is compared both with
 * a textbook mean and with the mean of its own table, so table and area must agree. Also covers
 * the in-place multiply of cut and the exceptions thrown for bad sizes.
 */
#include "dsp/SincWindow.h"
#include "dsp/Window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

using Vortel::SincWindow;
using Vortel::Window;

// The Hann table is periodic: 0 at index 0, 1 at n/2 and 0.5 at the quarter points, with a mean of
// 0.5.
TEST(Window, HannOf2048)
{
    Window<float> w(Vortel::HannWindow, 2048);
    EXPECT_EQ(w.getType(), 3);
    EXPECT_EQ(w.getSize(), 2048);
    EXPECT_EQ(w.value(0), 0.0f);
    EXPECT_EQ(w.value(1024), 1.0f);
    EXPECT_FLOAT_EQ(w.value(512), 0.5f);
    EXPECT_FLOAT_EQ(w.value(1536), 0.5f);
    EXPECT_NEAR(w.getArea(), 0.5f, 1e-6f);
    // Periodic: symmetric about n/2, so value(i) == value(n - i).
    for (int i = 1; i < 1024; i += 37) EXPECT_EQ(w.value(i), w.value(2048 - i)) << i;
}

struct ShapeCase {
    int type;
    int size;
    int index;
    double expected;   // the textbook value at that index
    double area;       // the mean (negative: not checked)
};

class WindowShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(WindowShapes, ValuesAndAreaOfEachType)
{
    const ShapeCase c = GetParam();
    Window<float> w(c.type, c.size);
    EXPECT_NEAR(w.value(c.index), c.expected, 2e-6) << "type " << c.type;
    // A negative area skips only the textbook comparison; the check against the table's own mean
    // always runs.
    if (c.area >= 0) {
        EXPECT_NEAR(w.getArea(), c.area, 2e-6) << "type " << c.type;
    }
    double sum = 0;
    for (int i = 0; i < c.size; ++i) sum += w.value(i);
    EXPECT_NEAR(w.getArea(), sum / c.size, 1e-5);
}

// Worked values: Hamming edges are 0.54 − 0.46 = 0.08; the Blackman edge is built from the same
// float constants, so it is near 0 but not exactly; Parzen of 9 gives 0.25 at index 2. An unknown
// type number such as 42 gives a flat table of 1, unlike RectangularWindow's flat 0.5.
INSTANTIATE_TEST_SUITE_P(
    Types, WindowShapes,
    ::testing::Values(
        ShapeCase{Vortel::RectangularWindow, 7, 3, 0.5, 0.5},
        ShapeCase{Vortel::RectangularWindow, 1024, 0, 0.5, 0.5},
        ShapeCase{Vortel::BartlettWindow, 8, 2, 0.5, 0.5},
        ShapeCase{Vortel::BartlettWindow, 8, 4, 1.0, 0.5},
        ShapeCase{Vortel::BartlettWindow, 8, 6, 0.5, 0.5},
        ShapeCase{Vortel::BartlettWindow, 7, 6, 1.0, -1}, // odd size: last stays 1
        ShapeCase{Vortel::HammingWindow, 16, 0, 0.08, 0.54},
        ShapeCase{Vortel::HammingWindow, 16, 8, 1.0, 0.54},
        ShapeCase{Vortel::BlackmanWindow, 16, 0, double(0.42f) - double(0.5f) + double(0.08f), 0.42},
        ShapeCase{Vortel::BlackmanWindow, 16, 8, 1.0, 0.42},
        ShapeCase{Vortel::GaussianWindow, 7, 3, 1.0, -1},
        ShapeCase{Vortel::GaussianWindow, 7, 0, 1.0 / 512.0, -1}, // 2^-(3/1)^2
        ShapeCase{Vortel::ParzenWindow, 9, 4, 1.0, -1},
        ShapeCase{Vortel::ParzenWindow, 9, 0, 0.0, -1},
        ShapeCase{Vortel::ParzenWindow, 9, 2, 0.25, -1},
        ShapeCase{Vortel::NuttallWindow, 64, 32, 1.0, 0.3635819},
        ShapeCase{Vortel::BlackmanHarrisWindow, 64, 32, 1.0, 0.35875},
        ShapeCase{Vortel::BlackmanHarrisWindow, 64, 0, 0.35875 - 0.48829 + 0.14128 - 0.01168, 0.35875},
        ShapeCase{42, 5, 2, 1.0, 1.0}));

TEST(Window, CutMultipliesInPlaceAndSizesAreChecked)
{
    Window<float> w(Vortel::HannWindow, 4);
    std::vector<float> buf = {2, 2, 2, 2};
    w.cut(buf.data());
    // A Hann window of 4 holds 0, 0.5, 1, 0.5, so the 2s become 0, 1, 2, 1.
    EXPECT_EQ(buf, (std::vector<float>{0.0f, 1.0f, 2.0f, 1.0f}));
    EXPECT_THROW(Window<float>(Vortel::HannWindow, 0), std::bad_alloc);
}

TEST(SincWindow, TableOfEightWithPeriodEight)
{
    // The centre is at size / 2; a step of d from it gives sinc of 2πd / period, so d = 1 with
    // period 8 is q = π / 4.
    SincWindow<float> s(8, 8);
    EXPECT_EQ(s.getSize(), 8);
    EXPECT_EQ(s.getPeriod(), 8);
    const double q = M_PI / 4;
    EXPECT_EQ(s.value(4), 1.0f);
    EXPECT_FLOAT_EQ(s.value(5), float(std::sin(q) / q));
    EXPECT_EQ(s.value(3), s.value(5));
    EXPECT_EQ(s.value(2), s.value(6));
    EXPECT_FLOAT_EQ(s.value(6), float(std::sin(2 * q) / (2 * q)));
    // sin(pi)/pi of a single-precision pi: tiny, and not exactly zero.
    EXPECT_NE(s.value(0), 0.0f);
    EXPECT_LT(std::fabs(s.value(0)), 1e-6f);
    float sum = 0;
    for (int i = 0; i < 8; ++i) sum += s.value(i);
    EXPECT_FLOAT_EQ(s.getArea(), sum / 8);
}

TEST(SincWindow, OddAndTinySizesAreFullyDefined)
{
    SincWindow<float> one(1, 4);
    // A table of one is its own centre and gets 1 directly rather than dividing zero by zero.
    EXPECT_EQ(one.value(0), 1.0f); // not 0/0
    SincWindow<float> odd(7, 6);
    EXPECT_EQ(odd.value(3), 1.0f);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(odd.value(3 - i), odd.value(3 + i)) << i;
    EXPECT_TRUE(std::isfinite(odd.getArea()));
    // Period 0 is refused as an argument, while size 0 fails in allocation.
    EXPECT_THROW(SincWindow<float>(8, 0), std::invalid_argument);
    EXPECT_THROW(SincWindow<float>(0, 8), std::bad_alloc);
}

TEST(SincWindow, ZerosFallEveryHalfPeriod)
{
    // Period 16 in a table of 64: zeros at 8, 16, 24 from the centre.
    SincWindow<float> s(64, 16);
    // Zeros fall every period / 2 = 8 steps from the centre at 32, on both sides.
    for (int k : {8, 16, 24}) {
        EXPECT_NEAR(s.value(32 + k), 0.0f, 1e-6f) << k;
        EXPECT_NEAR(s.value(32 - k), 0.0f, 1e-6f) << k;
    }
    // One step out the argument is 2π / 16, so the value is about 0.97.
    EXPECT_GT(s.value(33), 0.9f);
}
