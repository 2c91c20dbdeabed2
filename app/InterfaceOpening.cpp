// Bringing a file in (the Open dialog, a path or file URL, drops), the poll
// of the processor while a file loads or plays, and the transport.

#include "Interface.h"

#include "FileNameCodec.h"
#include "Processor.h"
#include "QThingProgressReporter.h"
#include "TempoCandidates.h"

#include "fileio/AudioReadStream.h"
#include "fileio/ReadStreamFactory.h"
#include "widgets/DraggableProgressBar.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTextCodec>
#include <QTimer>
#include <QUrl>

#include <exception>

namespace TAVO {

namespace {

const int pollMilliseconds = 100;

bool offersFiles(const QMimeData *data)
{
    return data && (data->hasFormat(QStringLiteral("text/uri-list"))
                    || data->hasFormat(QStringLiteral("text/plain")));
}

void acceptAsCopy(QDropEvent *event)
{
    if (event->proposedAction() & Qt::CopyAction) {
        event->acceptProposedAction();
    } else {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

QString fromLocal8Bit(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

}

void Interface::open()
{
    auto *button = qobject_cast<QPushButton *>(sender());

    QSettings settings;
    settings.beginGroup(QStringLiteral("General"));
    const QString directory = settings.value(QStringLiteral("last-open-directory"), QString()).toString();
    settings.endGroup();

    const QString filter = QStringLiteral("Audio files (*.%1)\nAll files (*.*)")
                               .arg(Vortel::ReadStreamFactory::extensionList().join(QStringLiteral(" *.")));
    const QString path = QFileDialog::getOpenFileName(this, tr("Select audio file to open"), directory, filter);
    if (!path.isEmpty()) openFile(path);
    if (button) button->setDown(false);
}

void Interface::openFile(QString path)
{
    if (isSaving()) return;

    // A file that exists is opened by its name, whatever it looks like; a
    // "file:" URL by its local path, so the folder remembered is a real one.
    if (!QFileInfo::exists(path)) {
        const QUrl url(path);
        if (url.isValid() && url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0) {
            path = FileNameCodec::localFile(url);
        } else if (url.isValid() && url.scheme().size() > 1) {
            showOpenFailure(path, tr("Only local files can be opened"));
            return;
        }
    }

    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("General"));
        settings.setValue(QStringLiteral("last-open-directory"), QFileInfo(path).absoluteDir().absolutePath());
        settings.endGroup();
    }

    bool opened = false;
    try {
        m_processor->open(path);
        opened = true;
        startPollingEvents();
    } catch (const Vortel::AudioReadStream::FileDRMProtected &) {
        QMessageBox::critical(this, tr("Failed to open file"),
                              tr("Unable to open audio file \"%1\": This file is protected by DRM")
                                  .arg(FileNameCodec::visible(path)),
                              QMessageBox::Ok);
    } catch (const std::exception &e) {
        showOpenFailure(path, QString::fromUtf8(e.what()));
    }

    // A failed open changed nothing in the processor: the file in hand
    // plays on (or goes on loading), so its controls, its name and its
    // too-large box stay as they were.
    if (!opened) return;

    m_tooLargeShown = false;
    m_tempoCandidates->clear();
    m_bpmMenu->clear();
    m_bpmMenuButton->setEnabled(false);
    showFileLength();
    m_playProgress->setRange(0, 0);
    m_playProgress->setBarText(FileNameCodec::visible(QFileInfo(m_processor->getFileName()).baseName()));
    m_playProgress->setTextVisible(true);
    setFileControlsEnabled(true);
}

void Interface::showOpenFailure(const QString &path, const QString &reason)
{
    QMessageBox::critical(this, tr("Failed to open file"),
                          tr("Could not open audio file \"%1\": %2").arg(FileNameCodec::visible(path), reason),
                          QMessageBox::Ok);
}

void Interface::setFileControlsEnabled(bool enabled)
{
    m_hasFile = enabled;
    applyControlStates();
}

void Interface::applyControlStates()
{
    const bool saving = isSaving();
    m_saveButton->setEnabled(m_hasFile && !saving);
    m_saveAction->setEnabled(m_hasFile && !saving);
    // While a drag export runs (its bar shows) the drag button cancels it.
    const bool exporting = saving && !m_dragProgress->isHidden();
    m_dragButton->setEnabled(m_hasFile && (!saving || exporting));
    m_playButton->setEnabled(m_hasFile);
    m_openButton->setEnabled(!saving);
    m_openAction->setEnabled(!saving);
    m_batchButton->setEnabled(!saving);
}

void Interface::dragEnterEvent(QDragEnterEvent *event)
{
    if (isSaving() || !offersFiles(event->mimeData())) return;
    acceptAsCopy(event);
}

void Interface::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (isSaving() || !offersFiles(data)) return;
    acceptAsCopy(event);

    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n]+"));
    if (data->hasFormat(QStringLiteral("text/uri-list"))) {
        const QStringList entries = fromLocal8Bit(data->data(QStringLiteral("text/uri-list")))
                                        .split(lineBreaks, Qt::SkipEmptyParts);
        if (!entries.isEmpty()) openFile(entries.first());
    } else {
        // The first line, so that a path dragged with a line break after it
        // still names the file.
        const QStringList lines = fromLocal8Bit(data->data(QStringLiteral("text/plain")))
                                      .split(lineBreaks, Qt::SkipEmptyParts);
        if (!lines.isEmpty()) openFile(lines.first());
    }
}

void Interface::closeEvent(QCloseEvent *event)
{
    if (m_reporter) m_reporter->cancel();
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) closeOtherWindows();
}

void Interface::timerElapsed()
{
    const int playBlock = m_processor->getPlayBlock();
    const int blockCount = m_processor->getBlockCount();
    const double totalFrames = double(m_processor->getTotalFrames());
    const int blockSize = m_processor->getBlockSize();
    const int sampleRate = m_processor->getSampleRate();
    const double ratio = m_processor->getTimeRatio();
    const int status = m_processor->getStatus();

    switch (status) {
    case 1:
        m_playProgress->setValue(blockCount);
        break;
    case 2:
        m_playProgress->setValue(0);
        m_timer->stop();
        break;
    case 0:
        m_timer->stop();
        break;
    case 3:
        if (!m_tooLargeShown) {
            // Set first: the box runs its own event loop, in which the poll
            // comes round again.
            m_tooLargeShown = true;
            QMessageBox::critical(this, tr("File too large"),
                                  tr("This program loads the whole audio file into memory.  "
                                     "This file is too large to be loaded."),
                                  QMessageBox::Ok);
            setFileControlsEnabled(false);
        }
        break;
    case 4:
        if (!m_durationFinal && sampleRate > 0) {
            // The first poll after loading finished: the decoded length
            // replaces the one the file stated, where they differ.
            m_durationFinal = true;
            const double seconds = totalFrames / sampleRate;
            const QString shown = QString::number(seconds, 'f', 4);
            if (m_durFrom->text() != shown) {
                m_durFrom->setText(shown);
                setRatioBox(m_durTo, ratio * seconds);
            }
            // A file that failed part way plays what was read; the user must
            // know that it is not the whole file.
            const QString failure = m_processor->getReadFailure();
            if (!failure.isEmpty()) {
                QMessageBox::warning(this, tr("File partly read"),
                                     tr("Only part of the audio file \"%1\" could be read: %2")
                                         .arg(FileNameCodec::visible(m_processor->getFileName()), failure),
                                     QMessageBox::Ok);
            }
        }
        if (blockCount > 0) {
            m_playProgress->setRange(0, blockCount);
            m_playProgress->setValue(playBlock);
        }
        if (!m_processor->isPlaying()) m_timer->stop();
        break;
    default:
        break;
    }

    if (m_tempoCandidates->isEmpty() && blockCount > 0 && blockSize > 0
        && (status == 4 || blockCount > 4 * ((sampleRate * 10) / blockSize))) {
        estimateTempo();
    }
}

void Interface::startPollingEvents()
{
    m_timer->stop();
    m_timer->start(pollMilliseconds);
}

void Interface::stopPollingEvents()
{
    m_timer->stop();
}

void Interface::play()
{
    m_processor->play();
    showPlayState();
    startPollingEvents();
}

void Interface::pause()
{
    m_processor->pause();
    showPlayState();
    m_playProgress->setValue(m_processor->getPlayBlock());
}

void Interface::showPlayState()
{
    const bool playing = m_processor->isPlaying();
    m_playButton->setIcon(playing ? QIcon(QStringLiteral(":pause.png")) : m_playIcon);
    m_playButton->setToolTip(playing ? tr("Pause") : tr("Play"));
    m_playButton->setChecked(playing);
}

void Interface::rewind()
{
    m_processor->rewind();
    showPlayPosition();
}

void Interface::toggleLoop()
{
    m_processor->toggleLoop();
}

void Interface::jumpToProportion(float proportion)
{
    m_processor->jumpToProportion(proportion);
    showPlayPosition();
}

void Interface::showPlayPosition()
{
    // While paused the poll is stopped: the bar must show a jump at once.
    // While loading it shows the loading instead, which the poll keeps up.
    if (m_processor->getStatus() != Processor::StatusReady) return;
    const int blockCount = m_processor->getBlockCount();
    if (blockCount <= 0) return;
    m_playProgress->setRange(0, blockCount);
    m_playProgress->setValue(m_processor->getPlayBlock());
}

void Interface::togglePlay()
{
    if (!m_playButton->isEnabled()) return;
    m_processor->togglePlay();
    showPlayState();
    if (m_processor->isPlaying()) {
        startPollingEvents();
    } else {
        m_playProgress->setValue(m_processor->getPlayBlock());
    }
}

}
