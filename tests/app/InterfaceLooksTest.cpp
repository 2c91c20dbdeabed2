// How the window looks and quits: the Night pointer, the about box's colours,
// disabled and checked controls, boxes centred on the window, sizes that grow
// with the font, and the Quit keys ending the program with the help window
// open.

#include "WindowTestSupport.h"

#include "support/QtTestApplication.h"

#include "widgets/AlternativeDial.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using WindowTest::DialogAnswerer;
using WindowTest::WindowFixture;

// Relative luminance and contrast ratio as the web's accessibility rules
// define them; 4.5 is their floor for body text, 3 for large text and glyphs.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The average colour of an image's opaque pixels.
QColor averageOpaque(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    double r = 0, g = 0, b = 0, n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = QColor::fromRgba(image.pixel(x, y));
            if (c.alpha() < 200) continue;
            r += c.redF();
            g += c.greenF();
            b += c.blueF();
            ++n;
        }
    }
    return n > 0 ? QColor::fromRgbF(r / n, g / n, b / n) : QColor();
}

// The strongest contrast any pixel of the rectangle has against the
// rectangle's most common colour: how readable its text or glyph is.
double strongestContrast(const QImage &source, const QRect &rect)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    std::map<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    const QColor background(std::max_element(counts.begin(), counts.end(), [](auto a, auto b) {
                                return a.second < b.second;
                            })->first);
    double strongest = 1.0;
    for (const auto &entry : counts) strongest = std::max(strongest, contrast(QColor(entry.first), background));
    return strongest;
}

// The share of pixels whose colour differs clearly between two renderings.
double changedShare(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size() || x.isNull()) return 0.0;
    int changed = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            if (contrast(QColor(x.pixel(column, row)), QColor(y.pixel(column, row))) > 1.5) ++changed;
        }
    }
    return double(changed) / double(x.width() * x.height());
}

const QColor nightBackground(QStringLiteral("#22272b"));

class Scheme : public ::testing::TestWithParam<int> {};
INSTANTIATE_TEST_SUITE_P(DayAndNight, Scheme, ::testing::Values(0, 1),
                         [](const auto &info) { return info.param == 0 ? "Day" : "Night"; });

TEST(Looks, NightDialsGetALightPointerThatStandsOutOnTheirFaces)
{
    WindowFixture f;
    const QImage day = f.ui().speedDial()->pointerImage();
    ASSERT_FALSE(day.isNull());

    f.window().setStylesheet(1);
    const QImage night(QStringLiteral(":dial-arrow-night.png"));
    ASSERT_FALSE(night.isNull());
    for (Vortel::AlternativeDial *dial : { f.ui().speedDial(), f.ui().pitchDial() }) {
        EXPECT_EQ(dial->pointerImage(), night);
    }
    // The same shape, so that it turns about the same point.
    EXPECT_EQ(night.size(), day.size());
    for (const char *face : { ":gloomy-dial-bg.png", ":gloomy-dial-bg-flup.png" }) {
        const QColor plate = averageOpaque(QImage(QString::fromLatin1(face)));
        EXPECT_GE(contrast(averageOpaque(night), plate), 4.5) << face;
        EXPECT_LT(contrast(averageOpaque(day), plate), 3.0) << face;
    }

    f.window().setStylesheet(0);
    EXPECT_EQ(f.ui().pitchDial()->pointerImage(), day);
}

// The page's own colours (title, version, link, small print) against the
// box's background in each appearance.
TEST_P(Scheme, AboutBoxTextsAreReadable)
{
    WindowFixture f;
    f.window().setStylesheet(GetParam());
    DialogAnswerer answerer;
    f.window().about();
    ASSERT_EQ(answerer.boxes().size(), 1u);
    const QString text = answerer.boxes()[0].text;
    const QRegularExpressionMatch link = QRegularExpression(QStringLiteral("href=\"(:/tavo-help/[^\"]+\\.css)\"")).match(text);
    ASSERT_TRUE(link.hasMatch()) << text.toStdString();
    QFile sheet(link.captured(1));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly)) << link.captured(1).toStdString();
    const QString css = QString::fromUtf8(sheet.readAll());

    const QColor background = GetParam() == 0 ? QColor(Qt::white) : nightBackground;
    int colours = 0;
    auto matches = QRegularExpression(QStringLiteral("(?<![-\\w])color:\\s*(#[0-9a-fA-F]{6})")).globalMatch(css);
    while (matches.hasNext()) {
        const QColor colour(matches.next().captured(1));
        EXPECT_GE(contrast(colour, background), 4.5) << colour.name().toStdString();
        ++colours;
    }
    EXPECT_GE(colours, 4);
}

TEST_P(Scheme, DisabledSaveAsLooksDisabled)
{
    WindowFixture f;
    f.window().setStylesheet(GetParam());
    QPushButton *save = f.ui().saveButton();
    ASSERT_FALSE(save->isEnabled());
    const QImage disabled = save->grab().toImage();
    save->setEnabled(true);
    const QImage enabled = save->grab().toImage();
    save->setEnabled(false);

    // The text is what says it: clearly fainter when disabled.
    const QRect inside = save->rect().adjusted(10, 10, -10, -10);
    EXPECT_LT(strongestContrast(disabled, inside), 0.6 * strongestContrast(enabled, inside));
}

TEST_P(Scheme, DisabledMenuEntryLooksDisabledAndDoesNothing)
{
    WindowFixture f;
    f.window().setStylesheet(GetParam());
    QMenu *file = f.window().menuBar()->findChildren<QMenu *>().value(0);
    ASSERT_NE(file, nullptr);
    QAction *open = f.ui().openAction();
    QAction *save = f.ui().saveAction();
    ASSERT_FALSE(save->isEnabled());

    file->popup(f.window().mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(WindowTest::waitFor([&] { return file->isVisible(); }));
    const QImage shown = file->grab().toImage();
    const double openText = strongestContrast(shown, file->actionGeometry(open).adjusted(2, 2, -2, -2));
    const double saveText = strongestContrast(shown, file->actionGeometry(save).adjusted(2, 2, -2, -2));
    EXPECT_LT(saveText, 0.6 * openText);

    // A click on it neither saves nor counts as a choice.
    DialogAnswerer answerer;
    QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier, file->actionGeometry(save).center());
    QCoreApplication::processEvents();
    EXPECT_TRUE(answerer.seen().empty());
    file->hide();
}

struct ToggleCase {
    const char *objectName;
    int scheme;
};

class CheckedToggle : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(CheckedToggle, LooksPlainlyDifferentChecked)
{
    WindowFixture f;
    f.window().setStylesheet(GetParam().scheme);
    f.window().show();
    f.window().toggleExtras();
    QCoreApplication::processEvents();
    auto *button = f.window().findChild<QPushButton *>(QString::fromLatin1(GetParam().objectName));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isCheckable());
    button->setChecked(false);
    const QImage unchecked = button->grab().toImage();
    button->setChecked(true);
    const QImage checked = button->grab().toImage();
    button->setChecked(false);
    EXPECT_GT(changedShare(unchecked, checked), 0.3);
}

INSTANTIATE_TEST_SUITE_P(Toggles, CheckedToggle,
                         ::testing::Values(ToggleCase{ "more", 0 }, ToggleCase{ "more", 1 },
                                           ToggleCase{ "bpmLock", 0 }, ToggleCase{ "bpmLock", 1 }),
                         [](const auto &info) {
                             return std::string(info.param.objectName) + (info.param.scheme ? "Night" : "Day");
                         });

// The window shown at the screen's corner and then placed elsewhere, as a
// window manager does after the program has shown it: a box shown meanwhile
// must end up centred on the window where it now is.
void placeWindowLater(TAVO::Interface &window)
{
    window.move(260, 30);
    QCoreApplication::processEvents();
    ASSERT_EQ(window.pos(), QPoint(260, 30));
}

TEST(Looks, OpenFailureBoxIsCentredOnTheWindow)
{
    WindowFixture f;
    f.window().show();
    bool centred = false;
    DialogAnswerer answerer;
    answerer.then(DialogAnswerer::inspect([&](QWidget *box) {
        EXPECT_TRUE(WindowTest::centredOn(box, &f.window()));
        placeWindowLater(f.window());
        centred = WindowTest::centredOn(box, &f.window());
    }));
    f.window().openFile(f.path("missing.wav"));
    ASSERT_EQ(answerer.boxes().size(), 1u);
    EXPECT_TRUE(centred);
}

TEST(Looks, NewerVersionNoticeIsCentredOnTheWindow)
{
    WindowFixture f;
    f.window().show();
    f.window().newerVersionFound("9.0");
    auto *notice = f.window().findChild<QMessageBox *>("newerVersionNotice");
    ASSERT_NE(notice, nullptr);
    ASSERT_TRUE(notice->isVisible());
    EXPECT_TRUE(WindowTest::centredOn(notice, &f.window()));
    placeWindowLater(f.window());
    EXPECT_TRUE(WindowTest::centredOn(notice, &f.window()))
        << notice->x() << "," << notice->y() << " window " << f.window().x() << "," << f.window().y();

    // Once the user has moved the box, it stays where they put it.
    notice->move(5, 5);
    QCoreApplication::processEvents();
    f.window().move(200, 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(notice->pos(), QPoint(5, 5));
}

// The application font at 96, 144 and 192 dpi (9 points is 12, 18 and 24
// pixels), set before the window is built, as the platform would.
class LargeFont : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        TestSupport::qtTestApplication();
        m_saved = QApplication::font();
        QFont font = m_saved;
        font.setPixelSize(GetParam());
        QApplication::setFont(font);
    }
    void TearDown() override { QApplication::setFont(m_saved); }

private:
    QFont m_saved;
};

INSTANTIATE_TEST_SUITE_P(Dpi, LargeFont, ::testing::Values(12, 18, 24),
                         [](const auto &info) { return std::to_string(info.param * 8) + "dpi"; });

// The lowest row of a dial where its plate's border colour shows.
int lowestBorderRow(const QImage &source, const QColor &border)
{
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    for (int y = image.height() - 1; y >= 0; --y) {
        for (int x = 0; x < image.width(); ++x) {
            if (contrast(QColor(image.pixel(x, y)), border) < 1.15) return y;
        }
    }
    return -1;
}

TEST_P(LargeFont, DialsShowTheirWholeFaceAndGrowWithTheFont)
{
    WindowFixture f;
    f.window().show();
    const int fontHeight = QFontMetrics(QApplication::font()).height();
    for (Vortel::AlternativeDial *dial : { f.ui().speedDial(), f.ui().pitchDial() }) {
        // The plate's lower edge is drawn inside the widget, not cut by it.
        const QImage image = dial->grab().toImage();
        const QColor border = dial == f.ui().speedDial() ? QColor("#2a6da4") : QColor("#2482b1");
        const int lowest = lowestBorderRow(image, border);
        EXPECT_GT(lowest, image.height() / 2);
        EXPECT_LT(lowest, image.height() - 2) << "font height " << fontHeight;
        // At least the 96-dpi size, and as much larger as the font is.
        EXPECT_GE(dial->width(), 140);
        EXPECT_GE(dial->height(), 165);
        EXPECT_GE(double(dial->height()) / fontHeight, 165.0 / 15.0 - 0.01);
    }
}

TEST_P(LargeFont, ExtrasBoxesGiveEveryControlTheRoomItNeeds)
{
    WindowFixture f;
    f.window().show();
    f.window().toggleExtras();
    QCoreApplication::processEvents();
    for (const char *name : { "speedbox", "pitchbox", "optbox", "dragbox" }) {
        auto *box = f.window().findChild<QGroupBox *>(QString::fromLatin1(name));
        ASSERT_NE(box, nullptr);
        EXPECT_GE(box->height(), box->layout()->sizeHint().height()) << name;
        for (QWidget *control : box->findChildren<QWidget *>()) {
            if (!control->isVisibleTo(box) || control->parentWidget() != box) continue;
            const QSize needed = control->minimumSizeHint();
            EXPECT_GE(control->height(), std::min(needed.height(), control->maximumHeight()))
                << name << " " << control->metaObject()->className() << " " << control->objectName().toStdString();
            EXPECT_GE(control->width(), std::min(needed.width(), control->maximumWidth()))
                << name << " " << control->metaObject()->className() << " " << control->objectName().toStdString();
        }
    }
    auto *dragLabel = f.window().findChild<QLabel *>("draglabel");
    ASSERT_NE(dragLabel, nullptr);
    EXPECT_GE(dragLabel->height(), dragLabel->fontMetrics().height());
}

// Quit or Ctrl+W with the help window (and another window of ours) open ends
// the event loop: nothing is left running without the main window.
class QuitKey : public ::testing::TestWithParam<QKeySequence> {};

TEST_P(QuitKey, EndsTheProgramWithTheHelpWindowOpen)
{
    WindowFixture f;
    f.window().show();
    f.window().help();
    QDialog *help = f.ui().helpDialog();
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(help->isVisible());
    QWidget other;
    other.show();

    f.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.window()));
    const QKeySequence key = GetParam();
    QTimer::singleShot(0, &f.window(), [&] {
        QTest::keySequence(&f.window(), key);
    });
    // Only a guard against a hang; the test decides by what exec() returns.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    const int result = QApplication::exec();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(f.window().isVisible());
    EXPECT_FALSE(help->isVisible());
    EXPECT_FALSE(other.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Keys, QuitKey,
                         ::testing::Values(QKeySequence(Qt::CTRL + Qt::Key_Q), QKeySequence(Qt::CTRL + Qt::Key_W)),
                         [](const auto &info) { return info.param[0] == (Qt::CTRL + Qt::Key_Q) ? "CtrlQ" : "CtrlW"; });

}

namespace {

// Each library's section says what it does here, its licence and where its
// full licence and notices are installed; the page names no people, only the
// program's maker.
TEST(Credits, EachLibraryHasItsUseLicenceAndInstalledNoticesAndNoPersonIsNamed)
{
    WindowTest::useResourceSearchPaths();
    QFile page(QStringLiteral(":/tavo-help/copyrights.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(page.readAll());

    const QStringList sections = html.split(QStringLiteral("<h2>")).mid(1);
    QStringList names;
    for (const QString &section : sections) {
        const QString name = section.left(section.indexOf(QStringLiteral("</h2>")));
        names << name;
        EXPECT_TRUE(section.contains(QStringLiteral("Licence"))) << name.toStdString();
        auto paths = QRegularExpression(QStringLiteral("/usr/share/doc/[a-z0-9.+-]+/copyright")).globalMatch(section);
        int found = 0;
        while (paths.hasNext()) {
            const QString path = paths.next().captured(0);
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
            ++found;
        }
        EXPECT_GE(found, 1) << name.toStdString();
    }
    for (const char *library : { "Qt", "FFTW", "FFmpeg", "speexdsp", "PortAudio", "Vamp", "libcurl" }) {
        EXPECT_TRUE(names.filter(QString::fromLatin1(library)).size() == 1) << library;
    }

    // The one copyright line is the program's own.
    EXPECT_EQ(html.count(QStringLiteral("&copy;")), 1);
    EXPECT_TRUE(html.contains(QStringLiteral("&copy; Tallowmere")));
    for (const char *person : { "Frigo", "Valin", "Bencina", "Burk", "Cannam", "Stenberg", "Johnson" }) {
        EXPECT_FALSE(html.contains(QString::fromLatin1(person))) << person;
    }
}

}
