#include "app/Application.h"
#include "support/QtTestApplication.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCodec>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTranslator>
#include <QUrl>
#include <QWidget>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The program names its resources by bare file name through the start-up's
// search paths; the tests set the same ones, the same way.
void useProgramSearchPaths()
{
    TestSupport::qtTestApplication();
    TAVO::Application::addResourceSearchPaths();
}

QByteArray readResource(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// Artwork drawn by the image scripts and pages written beside it only reach
// the program through a .qrc list: every file there is compiled in under its
// listed name, and no image, page or sheet in resources/ is left out.
TEST(ResourceLists, CompileInEveryArtworkFileUnderItsName)
{
    useProgramSearchPaths();
    const QDir folder(QStringLiteral(MALLEO_SOURCE_DIR "/resources"));
    std::set<QString> listed;
    for (const QString &qrc : folder.entryList({ QStringLiteral("*.qrc") })) {
        QFile file(folder.filePath(qrc));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qrc.toStdString();
        QXmlStreamReader xml(&file);
        QString prefix;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            if (xml.name() == QLatin1String("qresource")) {
                prefix = xml.attributes().value(QStringLiteral("prefix")).toString();
            } else if (xml.name() == QLatin1String("file")) {
                const QString alias = xml.attributes().value(QStringLiteral("alias")).toString();
                const QString path = xml.readElementText();
                listed.insert(QDir::cleanPath(path));
                const QString name = QDir::cleanPath(prefix + QLatin1Char('/') + (alias.isEmpty() ? path : alias));
                EXPECT_TRUE(QFile::exists(QLatin1Char(':') + name)) << name.toStdString();
            }
        }
        EXPECT_FALSE(xml.hasError()) << qrc.toStdString();
    }
    QDirIterator it(folder.path(), { QStringLiteral("*.png"), QStringLiteral("*.xpm"), QStringLiteral("*.html"),
                                     QStringLiteral("*.css"), QStringLiteral("*.qss") },
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = folder.relativeFilePath(it.next());
        EXPECT_EQ(listed.count(relative), 1u) << relative.toStdString() << " is in no .qrc list";
    }
}

struct ImageCase {
    const char *name;
    int width;   // 0: any size
    int height;
};

class ResourceImage : public ::testing::TestWithParam<ImageCase> {};

// Every image the window, the help pages and the start-up look up by name.
TEST_P(ResourceImage, LoadsByBareNameWithItsSize)
{
    useProgramSearchPaths();
    const ImageCase c = GetParam();
    const QImage image(QString::fromLatin1(c.name));
    ASSERT_FALSE(image.isNull()) << c.name;
    if (c.width > 0) {
        EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.name;
    }
    // Glyphs are drawn on transparency; a fully transparent image is a lost drawing.
    bool anyInk = false;
    for (int y = 0; y < image.height() && !anyInk; ++y)
        for (int x = 0; x < image.width() && !anyInk; ++x)
            anyInk = qAlpha(image.pixel(x, y)) > 0;
    EXPECT_TRUE(anyInk) << c.name;
}

INSTANTIATE_TEST_SUITE_P(WindowAndPages, ResourceImage, ::testing::Values(
    ImageCase{ ":rewind.png", 22, 22 }, ImageCase{ ":loop.png", 22, 22 }, ImageCase{ ":pause.png", 24, 24 },
    ImageCase{ ":drum-12.png", 12, 12 }, ImageCase{ ":drum-12-white.png", 12, 12 },
    ImageCase{ ":lock-black-11x14.png", 11, 14 }, ImageCase{ ":lock-white-11x14.png", 11, 14 },
    ImageCase{ ":ping-16.png", 16, 16 }, ImageCase{ ":ping-16-white.png", 16, 16 }, ImageCase{ ":ping-12.png", 12, 12 },
    ImageCase{ ":options-12.png", 12, 12 }, ImageCase{ ":down.xpm", 12, 12 }, ImageCase{ ":down-white.xpm", 12, 12 },
    ImageCase{ ":malleo-h1-vertical.png", 0, 0 },
    ImageCase{ ":gloomy-dial-bg.png", 0, 0 }, ImageCase{ ":gloomy-dial-bg-flup.png", 0, 0 },
    ImageCase{ ":help-top.png", 0, 0 },
    ImageCase{ ":play-shifted-16.png", 16, 16 }, ImageCase{ ":play-shifted-22.png", 22, 22 },
    ImageCase{ ":play-shifted-24.png", 24, 24 }, ImageCase{ ":play-shifted-32.png", 32, 32 },
    ImageCase{ ":play-shifted-48.png", 48, 48 }, ImageCase{ ":play-shifted-64.png", 64, 64 },
    ImageCase{ ":play-shifted-128.png", 128, 128 },
    ImageCase{ ":play-arrow-16.png", 16, 16 }, ImageCase{ ":play-arrow-22.png", 22, 22 },
    ImageCase{ ":play-arrow-24.png", 24, 24 }, ImageCase{ ":play-arrow-32.png", 32, 32 },
    ImageCase{ ":play-arrow-48.png", 48, 48 }, ImageCase{ ":play-arrow-64.png", 64, 64 },
    ImageCase{ ":play-arrow-128.png", 128, 128 }));

// The window icon: nine sizes, the square variant where one exists and the
// round one otherwise, the way the start-up assembles it.
TEST(ApplicationIcon, EverySizeHasAnImageSquareWhereOneExists)
{
    useProgramSearchPaths();
    const std::set<int> square = { 16, 32, 128, 256, 512 };
    for (int size : { 16, 22, 24, 32, 48, 64, 128, 256, 512 }) {
        const QImage sq(QStringLiteral(":tallowmere/egg-icon-framed-%1sq.png").arg(size));
        const QImage plain(QStringLiteral(":tallowmere/egg-icon-framed-%1.png").arg(size));
        EXPECT_EQ(!sq.isNull(), square.count(size) == 1) << size;
        ASSERT_FALSE(plain.isNull()) << size;
        EXPECT_EQ(plain.size(), QSize(size, size));
        // Near a corner the square tile is opaque and the round badge clear.
        const int corner = size / 10;
        if (!sq.isNull()) {
            EXPECT_EQ(sq.size(), QSize(size, size));
            EXPECT_GT(qAlpha(sq.pixel(corner, corner)), 0) << size;
        }
        EXPECT_EQ(qAlpha(plain.pixel(corner, corner)), 0) << size;
    }
}

// One rule of a style sheet: selector and declarations, both with their
// white space collapsed.
struct Rule {
    std::string selector;
    std::vector<std::string> declarations;
};

std::vector<Rule> parseRules(const QString &sheet)
{
    QString text = sheet;
    text.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"),
                                   QRegularExpression::DotMatchesEverythingOption));
    std::vector<Rule> rules;
    const QRegularExpression rule(QStringLiteral("([^{}]+)\\{([^{}]*)\\}"));
    auto it = rule.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        Rule r;
        r.selector = m.captured(1).simplified().toStdString();
        for (const QString &d : m.captured(2).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString s = d.simplified();
            if (!s.isEmpty()) r.declarations.push_back(s.toStdString());
        }
        rules.push_back(r);
    }
    return rules;
}

TEST(DaySheet, HoldsTheWindowRulesInOrder)
{
    useProgramSearchPaths();
    const QByteArray sheet = readResource(QStringLiteral(":day.qss"));
    ASSERT_FALSE(sheet.isEmpty());
    const auto rules = parseRules(QString::fromUtf8(sheet));
    // The window's 32 rules and five for the disabled and checked states.
    ASSERT_EQ(rules.size(), 37u);

    EXPECT_EQ(rules.front().selector, "#tavo");
    EXPECT_EQ(rules.front().declarations, (std::vector<std::string>{ "margin: 0", "padding: 0", "border: 0" }));

    EXPECT_EQ(rules.back().selector, "#tavo QGroupBox::title");
    EXPECT_EQ(rules.back().declarations,
              (std::vector<std::string>{ "subcontrol-origin: margin", "subcontrol-position: top center",
                                         "padding: 0 3px", "font-style: bold", "color: #404040" }));

    // The round transport buttons: the play button is sized after the
    // rewind and loop buttons, so its own size wins.
    const auto play = std::find_if(rules.rbegin(), rules.rend(),
                                   [](const Rule &r) { return r.selector == "QPushButton#play"; });
    ASSERT_NE(play, rules.rend());
    EXPECT_NE(std::find(play->declarations.begin(), play->declarations.end(), "border-radius: 29px"),
              play->declarations.end());
}

// Qt parses a sheet only when a widget is polished under it, and then only
// warns about a mistake; catch that warning.
QStringList parseWarnings(const QByteArray &sheet)
{
    static QStringList *warnings = nullptr;
    QStringList collected;
    warnings = &collected;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &message) {
            if (warnings) warnings->append(message);
        });
    QWidget window;
    window.setObjectName(QStringLiteral("tavo"));
    window.setStyleSheet(QString::fromUtf8(sheet));
    window.ensurePolished();
    qInstallMessageHandler(previous);
    warnings = nullptr;
    return collected;
}

TEST(StyleSheets, DayAndNightParseAndNightStylesEveryDaySelector)
{
    useProgramSearchPaths();
    const QByteArray day = readResource(QStringLiteral(":day.qss"));
    const QByteArray night = readResource(QStringLiteral(":night.qss"));
    ASSERT_FALSE(day.isEmpty());
    ASSERT_FALSE(night.isEmpty());
    EXPECT_TRUE(parseWarnings(day).isEmpty()) << parseWarnings(day).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(parseWarnings(night).isEmpty()) << parseWarnings(night).join(QLatin1Char('\n')).toStdString();

    std::set<std::string> nightSelectors;
    for (const Rule &r : parseRules(QString::fromUtf8(night))) nightSelectors.insert(r.selector);
    for (const Rule &r : parseRules(QString::fromUtf8(day)))
        EXPECT_EQ(nightSelectors.count(r.selector), 1u) << "Night has no rule for " << r.selector;
    // Night is dark: the window's background rule is not white.
    EXPECT_FALSE(night.contains("background-color: #ffffff"));
}

// Text resources are UTF-8: an editor's stray Latin-1 byte shows up here.
TEST(TextResources, AreValidUtf8)
{
    useProgramSearchPaths();
    QTextCodec *utf8 = QTextCodec::codecForName("UTF-8");
    for (const char *name : { ":help-osx.html", ":tempo-osx.html", ":tempo-lock-osx.html", ":tap-tempo-osx.html",
                              ":duration-osx.html", ":pitch-osx.html", ":options-osx.html", ":drag-out-osx.html",
                              ":batch-osx.html", ":copyrights.html", ":help.css", ":about.html", ":about.css",
                              ":newer.html", ":day.qss", ":night.qss" }) {
        const QByteArray bytes = readResource(QString::fromLatin1(name));
        ASSERT_FALSE(bytes.isEmpty()) << name;
        QTextCodec::ConverterState state;
        utf8->toUnicode(bytes.constData(), bytes.size(), &state);
        EXPECT_EQ(state.invalidChars, 0) << name;
    }
}

// The headings' colour comes only from the pages' style sheets, so finding it
// shows that the sheet was loaded.
bool hasTextInColour(const QTextDocument &document, const QColor &colour)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().foreground().color() == colour) return true;
    return false;
}

const char *const helpPages[] = { "help-osx.html", "tempo-osx.html", "tempo-lock-osx.html", "tap-tempo-osx.html",
                                  "duration-osx.html", "pitch-osx.html", "options-osx.html", "drag-out-osx.html",
                                  "batch-osx.html", "copyrights.html" };

// Each page as the help window shows it: every image and style sheet it
// names is found, every link to another page leads to a page, and every
// topic page leads back home.
TEST(HelpPages, ResolveTheirImagesLinksAndStyleInTheHelpBrowser)
{
    useProgramSearchPaths();
    for (const char *page : helpPages) {
        SCOPED_TRACE(page);
        QTextBrowser browser;
        browser.setSource(QUrl(QStringLiteral("qrc:/tavo-help/%1").arg(QString::fromLatin1(page))));
        const QString html = QString::fromUtf8(readResource(QStringLiteral(":/tavo-help/%1").arg(QString::fromLatin1(page))));
        ASSERT_FALSE(html.isEmpty());
        EXPECT_FALSE(browser.document()->isEmpty());

        int images = 0;
        for (QTextBlock block = browser.document()->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (!format.isImageFormat()) continue;
                const QString name = format.toImageFormat().name();
                ++images;
                EXPECT_TRUE(browser.loadResource(QTextDocument::ImageResource, QUrl(name)).isValid())
                    << name.toStdString();
            }
        }
        EXPECT_GE(images, 1);  // the banner at least

        const QRegularExpression href(QStringLiteral("href=\"([^\"]+)\""));
        bool linksHome = false;
        for (auto it = href.globalMatch(html); it.hasNext();) {
            const QString target = it.next().captured(1);
            if (target.startsWith(QLatin1String("http"))) continue;
            EXPECT_FALSE(browser.loadResource(QTextDocument::HtmlResource, QUrl(target)).toByteArray().isEmpty())
                << target.toStdString();
            linksHome = linksHome || target == QLatin1String("help-osx.html");
        }
        if (QLatin1String(page) != QLatin1String("help-osx.html")) EXPECT_TRUE(linksHome);
        else EXPECT_TRUE(html.contains(QLatin1String("href=\"batch-osx.html\"")));
        // Written for this desktop: Ctrl, never the Mac's keys.
        EXPECT_FALSE(html.contains(QLatin1String("Command"))) << page;
        EXPECT_FALSE(html.contains(QLatin1String("Cmd"))) << page;
        // The pages' own style sheet took effect: headings in the help blue.
        EXPECT_TRUE(hasTextInColour(*browser.document(), QColor(0x2d, 0x64, 0x9f)));
    }
}

// The about box and the notice are shown as rich text in labels of message
// boxes, which have no base address: their style sheet must load from there too.
TEST(AboutAndNotice, CarryTheirPlaceholdersAndFindTheirStyleSheet)
{
    useProgramSearchPaths();
    const QString about = QString::fromLatin1(readResource(QStringLiteral(":about.html")));
    ASSERT_FALSE(about.isEmpty());
    EXPECT_TRUE(about.contains(QLatin1String("%1")));
    EXPECT_FALSE(about.contains(QLatin1String("%2")));
    const QString newer = QString::fromLatin1(readResource(QStringLiteral(":newer.html")));
    ASSERT_FALSE(newer.isEmpty());
    for (const char *marker : { "%1", "%2", "%3" }) EXPECT_TRUE(newer.contains(QLatin1String(marker))) << marker;

    for (const QString &page : { about.arg(QStringLiteral("1.8")), newer.arg(QStringLiteral("Malleo"), QStringLiteral("1.8"), QStringLiteral("1.9")) }) {
        QLabel label;
        label.setTextFormat(Qt::RichText);
        label.setText(page);
        label.sizeHint();  // lays the rich text out
        const QTextDocument *document = label.findChild<QTextDocument *>();
        ASSERT_NE(document, nullptr);
        EXPECT_TRUE(hasTextInColour(*document, QColor(0x2d, 0x64, 0x9f)));
    }
    EXPECT_TRUE(about.arg(QStringLiteral("1.8")).contains(QLatin1String("Version 1.8")));
}

TEST(Translations, BritishSaysCentreFocusAndBothCountFiles)
{
    useProgramSearchPaths();
    QTranslator british;
    ASSERT_TRUE(british.load(QStringLiteral("tavo_en_GB"), QStringLiteral(":i18n")));
    EXPECT_EQ(british.translate("TAVO::Interface", "Center Focus"), QStringLiteral("Centre Focus"));
    // Only the spelling changes: the other texts stay as written.
    EXPECT_TRUE(british.translate("TAVO::Interface", "Normal").isEmpty());

    QTranslator american;
    ASSERT_TRUE(american.load(QStringLiteral("tavo_en_US"), QStringLiteral(":i18n")));
    EXPECT_TRUE(american.translate("TAVO::Interface", "Center Focus").isEmpty());

    for (QTranslator *translator : { &british, &american }) {
        QCoreApplication::installTranslator(translator);
        EXPECT_EQ(QCoreApplication::translate("TAVO::BatchDialog", "%n supported audio file(s) found", nullptr, 1),
                  QStringLiteral("1 supported audio file found"));
        EXPECT_EQ(QCoreApplication::translate("TAVO::BatchDialog", "%n supported audio file(s) found", nullptr, 3),
                  QStringLiteral("3 supported audio files found"));
        EXPECT_EQ(QCoreApplication::translate("TAVO::BatchDialog", "%n semitone(s)", nullptr, 1),
                  QStringLiteral("1 semitone"));
        EXPECT_EQ(QCoreApplication::translate("TAVO::BatchProgressDialog", "<qt>Processing %n audio file(s)...</qt>",
                                              nullptr, 2),
                  QStringLiteral("<qt>Processing 2 audio files...</qt>"));
        QCoreApplication::removeTranslator(translator);
    }
}

}
