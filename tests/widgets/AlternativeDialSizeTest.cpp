// The dial's size and drawing follow its font: the 96-dpi size at the
// 96-dpi font, larger in proportion to a larger one, and back again.

#include "widgets/AlternativeDial.h"

#include "support/QtTestApplication.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>

#include <gtest/gtest.h>

namespace {

QFont fontOfPixels(int pixels)
{
    QFont font;
    font.setPixelSize(pixels);
    return font;
}

TEST(DialSize, FollowsTheFontFromTheReferenceSize)
{
    TestSupport::qtTestApplication();
    Vortel::AlternativeDial dial;
    dial.setFont(fontOfPixels(11));
    dial.setFixedSizeAtReferenceFont(QSize(140, 165));
    // A font no larger than the one it was drawn for keeps the size as given.
    ASSERT_LE(QFontMetrics(dial.font()).height(), 15);
    EXPECT_FLOAT_EQ(dial.fontScale(), 1.f);
    EXPECT_EQ(dial.size(), QSize(140, 165));
    EXPECT_EQ(dial.minimumSize(), dial.maximumSize());

    dial.setFont(fontOfPixels(24));
    const float scale = float(QFontMetrics(dial.font()).height()) / 15.f;
    ASSERT_GT(scale, 1.5f);
    EXPECT_FLOAT_EQ(dial.fontScale(), scale);
    EXPECT_NEAR(dial.width(), 140 * scale, 1.0);
    EXPECT_NEAR(dial.height(), 165 * scale, 1.0);

    dial.setFont(fontOfPixels(11));
    EXPECT_EQ(dial.size(), QSize(140, 165));
}

// A dial sized by hand keeps its size whatever the font.
TEST(DialSize, AFixedSizeSetByHandStays)
{
    TestSupport::qtTestApplication();
    Vortel::AlternativeDial dial;
    dial.setFixedSize(140, 165);
    dial.setFont(fontOfPixels(24));
    EXPECT_EQ(dial.size(), QSize(140, 165));
}

// Grown with its font, the dial draws the same picture, only larger: its
// scale labels and title take the same share of it.
TEST(DialSize, AGrownDialDrawsTheSamePictureLarger)
{
    TestSupport::qtTestApplication();
    const auto render = [](int pixels) {
        Vortel::AlternativeDial dial;
        dial.setFont(fontOfPixels(pixels));
        dial.setMinimum(-12);
        dial.setMaximum(12);
        dial.setNotchLabelPositions({ -12, 0, 12 });
        dial.setNotchesVisible(true);
        dial.setTitle(QStringLiteral("PITCH"));
        dial.setFixedSizeAtReferenceFont(QSize(140, 165));
        return dial.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    };
    const QImage small = render(12);
    const QImage large = render(24);
    ASSERT_GT(large.height(), small.height() * 3 / 2);
    // Drawn pixels (the scale, labels, title, border) cover about the same
    // share of the dial at both sizes.
    const auto inkShare = [](const QImage &image) {
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 128 && qGray(image.pixel(x, y)) < 160) ++ink;
        return double(ink) / double(image.width() * image.height());
    };
    EXPECT_NEAR(inkShare(large) / inkShare(small), 1.0, 0.35);
}

}
