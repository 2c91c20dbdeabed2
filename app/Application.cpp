#include "Application.h"

#include "FileNameCodec.h"
#include "Interface.h"
#include "Processor.h"

#include "audioio/AudioFactory.h"
#include "audioio/SystemPlaybackTarget.h"
#include "fileio/ReadStreamFactory.h"
#include "fileio/WriteStreamFactory.h"
#include "stretcher/MalleoStretcher.h"
#include "system/System.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QMessageBox>
#include <QPixmap>
#include <QTranslator>

namespace TAVO {

const int Application::iconSizes[9] = { 16, 22, 24, 32, 48, 64, 128, 256, 512 };

void Application::initialiseProcess()
{
    // The factories register their builders on first use; asking the read
    // factory first prints the four registration lines readers first.
    Vortel::ReadStreamFactory::extensionList();
    Vortel::WriteStreamFactory::extensionList();
    Vortel::initialiseDsp();
    Vortel::initialiseNetwork();
}

Application::Application(QApplication &application, const QString &localeName)
    : m_application(application)
{
    // Before any path is decoded, the command line's included.
    FileNameCodec::install();
    addResourceSearchPaths();
    QApplication::setWindowIcon(windowIcon());

    QCoreApplication::setOrganizationName(QStringLiteral("Tallowmere"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("malleo-audio.example"));
    QCoreApplication::setApplicationName(QCoreApplication::translate("TAVO::Application", "Malleo Audio Processor"));

    m_translator = std::make_unique<QTranslator>();
    const QString locale = localeName.isEmpty() ? QLocale::system().name() : localeName;
    // A locale without a translation of its own (nor one of its language)
    // takes the plain English one, which carries the plural forms: the
    // source texts alone would read "19 supported audio file(s) found".
    if (!m_translator->load(QStringLiteral("tavo_%1").arg(locale), QStringLiteral(":i18n")))
        m_translator->load(QStringLiteral("tavo_en"), QStringLiteral(":i18n"));
    QCoreApplication::installTranslator(m_translator.get());

    Vortel::MalleoStretcher::setDefaultDebugLevel(0);
}

Application::~Application()
{
    m_target.reset();    // the audio thread ends here, before what it reads goes
    m_window.reset();    // takes the update check with it, stopped and joined
    m_processor.reset(); // stores the looping flag, stops the reader
    QCoreApplication::removeTranslator(m_translator.get());
}

void Application::start(const QStringList &arguments)
{
    m_processor = std::make_unique<Processor>();
    m_window = std::make_unique<Interface>(m_processor.get());
    m_window->show();

    m_target.reset(Vortel::AudioFactory::createCallbackTarget(m_processor.get()));
    if (!m_target || !m_target->isReady()) {
        m_target.reset();
        QMessageBox::critical(m_window.get(),
                              QCoreApplication::translate("TAVO::Application", "Failed to open audio device"),
                              QCoreApplication::translate("TAVO::Application", "Failed to open audio device for playback."),
                              QMessageBox::Ok);
    }

    if (arguments.size() > 1) m_window->openFile(arguments.at(1));
}

void Application::addResourceSearchPaths()
{
    // Qt 5 still resolves bare names through these; the list only grows.
    static const bool added = [] {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        for (const char *path : { "/", "/icons", "/tavo-help", "/tavo-qss" }) {
            QDir::addResourceSearchPath(QString::fromLatin1(path));
        }
        QT_WARNING_POP
        return true;
    }();
    (void)added;
}

QIcon Application::windowIcon()
{
    QIcon icon;
    for (int size : iconSizes) {
        QImage image(QStringLiteral(":tallowmere/egg-icon-framed-%1sq.png").arg(size));
        if (image.isNull()) image = QImage(QStringLiteral(":tallowmere/egg-icon-framed-%1.png").arg(size));
        if (image.isNull()) continue;
        icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, QIcon::Off);
    }
    return icon;
}

}
