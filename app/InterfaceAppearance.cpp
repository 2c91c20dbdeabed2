// Help pages, the about box, the Day and Night appearance, the extras panel,
// the small-font helper and the newer-version notice.

#include "Interface.h"
#include "InterfacePrivate.h"

#include "widgets/AlternativeDial.h"
#include "widgets/ComboThing.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSettings>
#include <QTextBrowser>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace TAVO {

namespace {

// The help browser starts on helpHome, so QTextBrowser::home() later returns to this page; the
// batch page is loaded only when batch help is asked for.
const char *const helpHome = "qrc:/tavo-help/help-osx.html";
const char *const helpBatchPage = "qrc:/tavo-help/batch-osx.html";

// Reads the whole resource or file into bytes. It returns false, leaving bytes untouched, when the
// file cannot be opened.
bool readResource(const QString &name, QByteArray *bytes)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) return false;
    *bytes = file.readAll();
    return true;
}

// Resource names and sizes for one appearance. playIcon holds a %1 that setStylesheet fills with
// each icon size, and an empty background name means the dial gets no background image.
struct SchemeLook {
    const char *sheet;
    const char *pointer;
    const char *pageSheet;
    const char *playIcon;
    const char *speedBackground;
    const char *pitchBackground;
    const char *speedBorder;
    const char *pitchBorder;
    const char *down;
    const char *lock;
    const char *ping;
    const char *drum;
    int playIconSize;
};

// Index 0 is Day and 1 is Night. setStylesheet, pageForScheme and the appearance chooser's index
// all rely on this order.
const SchemeLook schemes[2] = {
    { ":day.qss", ":dial-arrow.png", "about.css", ":play-shifted-%1.png", "", "", "#2a6da4", "#2482b1",
      ":down.xpm", ":lock-black-11x14.png", ":ping-16.png", ":drum-12.png", 24 },
    { ":night.qss", ":dial-arrow-night.png", "about-night.css", ":play-arrow-%1.png", ":gloomy-dial-bg.png",
      ":gloomy-dial-bg-flup.png", "black", "black", ":down-white.xpm", ":lock-white-11x14.png",
      ":ping-16-white.png", ":drum-12-white.png", 22 },
};

// An empty name gives a null QImage, which is how the Day dials end up with no background.
QImage imageOrNone(const char *name)
{
    return *name ? QImage(QString::fromLatin1(name)) : QImage();
}

// The about and notice pages link about.css, whose dark text suits the Day
// box only; the Night box gets the light variant.
QString pageForScheme(const QByteArray &page, int scheme)
{
    QString text = QString::fromUtf8(page);
    // An index outside the table leaves the page as it is, still linking about.css.
    if (scheme >= 0 && scheme <= 1) {
        text.replace(QLatin1String(":/tavo-help/about.css"),
                     QLatin1String(":/tavo-help/") + QLatin1String(schemes[scheme].pageSheet));
    }
    return text;
}

}

// Activates the central widget's layout before the window's own. A sizeHint taken afterwards then
// counts the panel just shown or hidden.
void InterfaceDetail::activateLayouts(QMainWindow *window)
{
    if (QWidget *central = window->centralWidget()) {
        if (QLayout *layout = central->layout()) layout->activate();
    }
    if (QLayout *layout = window->layout()) layout->activate();
}

void Interface::help()
{
    showHelp(false);
}

void Interface::helpBatch()
{
    showHelp(true);
}

void Interface::showHelp(bool batchPage)
{
    // Built once with no parent, so it is a top-level window of its own. Close only hides it, so
    // later calls show the same dialog with its size kept; closeOtherWindows closes it along with
    // the main window.
    if (!m_helpDialog) {
        m_helpDialog = new QDialog;
        m_helpDialog->setObjectName(QStringLiteral("help"));
        m_helpDialog->setWindowTitle(tr("Malleo - Help"));
        auto *grid = new QGridLayout(m_helpDialog);
        auto *browser = new QTextBrowser(m_helpDialog);
        browser->setOpenExternalLinks(true);
        browser->setSource(QUrl(QString::fromLatin1(helpHome)));
        grid->addWidget(browser, 0, 0);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, m_helpDialog);
        connect(buttons, &QDialogButtonBox::rejected, m_helpDialog, &QWidget::hide);
        grid->addWidget(buttons, 1, 0);
        m_helpDialog->resize(730, 760);
    }

    // Found by lookup; the dialog is built with a single QTextBrowser.
    auto *browser = m_helpDialog->findChild<QTextBrowser *>();
    if (browser) {
        if (batchPage) {
            browser->setSource(QUrl(QString::fromLatin1(helpBatchPage)));
        } else {
            browser->home();
        }
    }
    m_helpDialog->show();
    m_helpDialog->raise();
}

void Interface::closeOtherWindows()
{
    // Qt ends the event loop when the last visible top-level window closes;
    // the help window (a window of its own) or the batch window left open
    // would keep the program running with no main window.
    for (QWidget *other : QApplication::topLevelWidgets()) {
        if (other == this || !other->isVisible()) continue;
        // A window that refuses to close is hidden instead, since only visible windows keep the
        // event loop going.
        if (!other->close()) other->hide();
    }
}

void Interface::helpClicked()
{
    // Pops the help menu up at the centre of the widget that sent the signal. A call that does not
    // come from a widget does nothing.
    auto *widget = qobject_cast<QWidget *>(sender());
    if (!widget) return;
    m_helpMenu->exec(widget->mapToGlobal(QPoint(widget->width() / 2, widget->height() / 2)));
}

void Interface::about()
{
    showAbout();
}

void Interface::showAbout()
{
    QByteArray page;
    // Without the about page the program ends with exit status 1.
    if (!readResource(QStringLiteral(":about.html"), &page)) {
        std::fprintf(stderr, "About page missing from the resources\n");
        std::exit(1);
    }
    const QString text = pageForScheme(page, m_schemeIndex)
                             .replace(QLatin1String("%1"), QLatin1String(InterfaceDetail::runningVersion));
    QMessageBox::about(this, tr("About This Program"), text);
}

void Interface::setStylesheet(int scheme)
{
    // A stored value outside the table, such as 5, falls back to Day.
    if (scheme < 0 || scheme > 1) scheme = 0;
    const SchemeLook &look = schemes[scheme];

    QByteArray sheet;
    // An unreadable sheet changes nothing: not the look, not the stored scheme, not m_schemeIndex.
    if (!readResource(QString::fromLatin1(look.sheet), &sheet)) return;
    // Day only: extra margins for the button named "more".
    if (scheme == 0) sheet += "\nQPushButton#more { margin-top: 0px; margin-bottom: 2px; }\n";
    qApp->setStyleSheet(QString::fromUtf8(sheet));

    m_playIcon = QIcon();
    // One pixmap per size from the %1 pattern; in Day, size 24 reads ":play-shifted-24.png".
    for (int size : { 16, 22, 24, 32, 48, 64, 128 }) {
        m_playIcon.addPixmap(QPixmap(QString::fromLatin1(look.playIcon).arg(size)), QIcon::Normal, QIcon::Off);
    }

    m_speedDial->setBackground(imageOrNone(look.speedBackground));
    m_pitchDial->setBackground(imageOrNone(look.pitchBackground));
    m_speedDial->setBorderColour(QColor(QString::fromLatin1(look.speedBorder)));
    m_pitchDial->setBorderColour(QColor(QString::fromLatin1(look.pitchBorder)));
    const QImage pointer(QString::fromLatin1(look.pointer));
    m_speedDial->setPointerImage(pointer);
    m_pitchDial->setPointerImage(pointer);
    const QIcon down(QString::fromLatin1(look.down));
    m_bpmMenuButton->setIcon(down);
    m_bpmLock->setIcon(QIcon(QString::fromLatin1(look.lock)));
    m_dragButton->setIcon(QIcon(QString::fromLatin1(look.ping)));
    m_tapTempo->setIcon(QIcon(QString::fromLatin1(look.drum)));
    m_appearance->setCurrentIndex(scheme);
    m_playButton->setIconSize(QSize(look.playIconSize, look.playIconSize));
    // Buttons named "combobutton" get the same down arrow as the tempo menu button.
    for (QPushButton *button : findChildren<QPushButton *>(QStringLiteral("combobutton"))) {
        button->setIcon(down);
    }
    // A playing window keeps its pause icon.
    if (m_playButton->toolTip() != tr("Pause")) m_playButton->setIcon(m_playIcon);

    // The new style may change the spin box's size hint, so the source duration field is matched
    // to it again.
    m_durFrom->setFixedWidth(m_durTo->sizeHint().width());

    // The compact width is measured with the extras hidden, so that toggleExtras can return to it.
    // The panel is then shown again if it was open.
    const bool extrasShown = !m_extras->isHidden();
    m_extrasBar->hide();
    m_extras->hide();
    InterfaceDetail::activateLayouts(this);
    m_compactWidth = sizeHint().width();
    if (extrasShown) {
        m_extrasBar->show();
        m_extras->show();
        InterfaceDetail::activateLayouts(this);
    }
    // A fixed size keeps the user from resizing the window; each change of look or panel sets it
    // anew.
    setFixedSize(sizeHint());

    // Stored under General/last-scheme. m_schemeIndex is set last and is read by the about and
    // notice pages.
    QSettings settings;
    settings.beginGroup(QStringLiteral("General"));
    settings.setValue(QStringLiteral("last-scheme"), scheme);
    settings.endGroup();
    m_schemeIndex = scheme;
}

void Interface::toggleExtras()
{
    if (!m_extras->isHidden()) {
        m_extrasBar->hide();
        m_extras->hide();
        InterfaceDetail::activateLayouts(this);
        // Hiding returns to the width recorded by setStylesheet, with the height taken from the
        // new hint.
        setFixedSize(m_compactWidth, sizeHint().height());
    } else {
        m_extrasBar->show();
        m_extras->show();
        InterfaceDetail::activateLayouts(this);
        setFixedSize(sizeHint());
    }
}

void Interface::scaleWidgetFont(QWidget *widget)
{
    QFont font = widget->font();
    // A font set in pixels reports a point size of -1, so it takes the pixel branch. For example,
    // 13 pt becomes int(10.4) = 10, and 1 pt becomes max(1, 0) = 1.
    if (font.pointSize() > 0) {
        font.setPointSize(std::max(1, int(font.pointSize() * 0.8)));
    } else if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, int(font.pixelSize() * 0.8)));
    }
    widget->setFont(font);
}

void Interface::newerVersionFound(QString version)
{
    // Once per run: the check signals again after two weeks, and a program
    // left running that long need not say it twice.
    if (m_newerVersionShown) return;

    QByteArray page;
    if (!readResource(QStringLiteral(":newer.html"), &page)) return;
    // The flag is set only after the page was read, so a missing page leaves later signals free to
    // try again.
    m_newerVersionShown = true;

    // Fills %1 with the application name, %2 with the running version and %3 with the version
    // found. The names are HTML-escaped because the box shows rich text.
    const QString text = pageForScheme(page, m_schemeIndex).arg(QCoreApplication::applicationName().toHtmlEscaped(),
                                                     QString::fromLatin1(InterfaceDetail::runningVersion),
                                                     version.toHtmlEscaped());
    auto *notice = new QMessageBox(QMessageBox::Information, tr("Newer version available"), text,
                                   QMessageBox::Ok, this);
    notice->setObjectName(QStringLiteral("newerVersionNotice"));
    notice->setTextFormat(Qt::RichText);
    // The box deletes itself on closing, and being non-modal it leaves the main window usable
    // while it is shown.
    notice->setAttribute(Qt::WA_DeleteOnClose);
    notice->setWindowModality(Qt::NonModal);
    notice->show();
}

}
