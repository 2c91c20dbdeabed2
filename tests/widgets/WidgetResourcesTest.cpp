#include "support/QtTestApplication.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// The dial turns its pointer about a point half the image's width above its
// lower end, so the pointer's size is part of the dial's geometry.
TEST(WidgetResources, ImagesLoadByBareName)
{
    TestSupport::qtTestApplication();
    const QImage pointer(QStringLiteral(":dial-arrow.png"));
    ASSERT_FALSE(pointer.isNull());
    EXPECT_EQ(pointer.size(), QSize(26, 92));
    EXPECT_TRUE(pointer.hasAlphaChannel());
    // Pointing up: the tip at the top centre, nothing in the top corners.
    EXPECT_GT(qAlpha(pointer.pixel(13, 1)), 0);
    EXPECT_EQ(qAlpha(pointer.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(pointer.pixel(25, 0)), 0);

    EXPECT_FALSE(QImage(QStringLiteral(":dial-bg.png")).isNull());

    const QImage arrow(QStringLiteral(":down.xpm"));
    ASSERT_FALSE(arrow.isNull());
    EXPECT_LE(arrow.width(), 20);
    EXPECT_LE(arrow.height(), 20);
}

}
