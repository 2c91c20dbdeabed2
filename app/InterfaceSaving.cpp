// Saving the processed file: the Save As command with its name rules, the
// save itself under a progress dialog or bar, and cancelling a drag export.

#include "Interface.h"

#include "FileNameCodec.h"
#include "Processor.h"
#include "QThingProgressReporter.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>

#include <exception>
#include <memory>

namespace TAVO {

// A save is running exactly while m_reporter is set. saveTo sets it before the first event can run
// and clears it once the processor's save has returned.
bool Interface::isSaving() const
{
    return m_reporter != nullptr;
}

// Every path out of save releases the save button, since it would otherwise stay drawn pressed.
// The function returns at once if a save is already running.
void Interface::save()
{
    if (isSaving()) return;

    if (m_processor->getChannelCount() == 0) {
        QMessageBox::critical(this, tr("No file loaded"), tr("No audio file is loaded"), QMessageBox::Ok);
        m_saveButton->setDown(false);
        return;
    }

    QSettings settings;
    settings.beginGroup(QStringLiteral("General"));
    const QString openDirectory = settings.value(QStringLiteral("last-open-directory"), QString()).toString();
    // The dialog opens in the last save directory, falls back to the last open directory, and with
    // neither it opens in an empty path.
    const QString directory = settings.value(QStringLiteral("last-save-directory"), openDirectory).toString();

    // The filter chosen gives a name typed without an extension its format.
    const QString wavFilter = QStringLiteral("WAV Audio (*.wav)");
    const QString m4aFilter = QStringLiteral("MPEG-4 Audio (*.m4a)");
    // Starts at WAV, so a name typed without an extension becomes .wav unless the MPEG-4 filter is
    // chosen.
    QString chosenFilter = wavFilter;
    QString path = QFileDialog::getSaveFileName(this, tr("Select audio file to save into"), directory,
                                                wavFilter + QStringLiteral(";;") + m4aFilter, &chosenFilter);
    if (path.isEmpty()) {
        m_saveButton->setDown(false);
        return;
    }

    // A name with any suffix is kept as typed, whichever filter is chosen. "take1" with the MPEG-4
    // filter becomes "take1.m4a".
    if (QFileInfo(path).suffix().isEmpty()) {
        // The dialog asked about the name as typed, not about this one.
        path += chosenFilter == m4aFilter ? QStringLiteral(".m4a") : QStringLiteral(".wav");
        // The replace question defaults to No, so pressing Enter keeps the existing file.
        if (QFileInfo::exists(path)) {
            const QMessageBox::StandardButton answer = QMessageBox::warning(
                this, tr("Select audio file to save into"),
                tr("<b>File exists</b><br><br>The file %1 already exists.<br>Do you want to replace it?")
                    .arg(FileNameCodec::visible(QFileInfo(path).fileName()).toHtmlEscaped()),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
            if (answer != QMessageBox::Yes) {
                m_saveButton->setDown(false);
                return;
            }
        }
    }

    // Stored only once a name is settled, so a cancelled dialog or a declined replace leaves the
    // remembered directory as it was.
    settings.setValue(QStringLiteral("last-save-directory"), QFileInfo(path).absoluteDir().absolutePath());
    settings.endGroup();

    if (m_processor->isPlaying()) pause();
    // saveTo reports its own errors, so its result is not needed here.
    saveTo(path, nullptr, false);
    m_saveButton->setDown(false);
}

// Returns true only when the processor's save returned without throwing and was not cancelled.
// With a bar, progress goes to that bar and no dialog is made. Otherwise a modal 0..100 progress
// dialog with a Cancel button is shown.
bool Interface::saveTo(QString path, QProgressBar *bar, bool forDrag)
{
    // The running save's reporter must never be freed under it.
    if (isSaving()) return false;

    const QString label =
        forDrag ? tr("Creating export file to drag-and-drop...")
                : tr("<b>Processing and saving file</b><p>Saving the new audio file as<br>\"%1\"</p>")
                      .arg(FileNameCodec::visible(path).toHtmlEscaped());

    std::unique_ptr<QProgressDialog> dialog;
    std::unique_ptr<QThingProgressReporter> reporter;
    if (bar) {
        reporter = std::make_unique<QThingProgressReporter>(bar);
    } else {
        dialog = std::make_unique<QProgressDialog>(label, tr("Cancel"), 0, 100, this);
        dialog->setModal(true);
        reporter = std::make_unique<QThingProgressReporter>(dialog.get());
    }

    // In force before anything lets events run.
    m_reporter = reporter.get();
    // Runs while isSaving() is already true, so the controls show the save under way.
    applyControlStates();
    if (dialog) dialog->show();

    bool complete = false;
    try {
        m_processor->save(path, m_reporter);
        // A cancelled save returns normally but counts as not complete.
        complete = !m_reporter->isCancelled();
    } catch (const std::exception &e) {
        QMessageBox::critical(this, tr("Could not save file"),
                              tr("Could not save file \"%1\": %2").arg(FileNameCodec::visible(path), QString::fromUtf8(e.what())),
                              QMessageBox::Ok);
    } catch (...) {
        QMessageBox::critical(this, tr("Could not save file"),
                              tr("Could not save file \"%1\": %2").arg(FileNameCodec::visible(path), tr("unknown error")),
                              QMessageBox::Ok);
    }

    // Cleared before the reporter is freed, so m_reporter never points at a freed object. The last
    // applyControlStates then sees no save running.
    m_reporter = nullptr;
    reporter.reset();
    dialog.reset();
    applyControlStates();
    return complete;
}

// Marks the drag export cancelled, cancels a running save through its reporter, and turns the drag
// button back into the one that starts an export.
void Interface::dragExportCancelled()
{
    m_dragExportCancelled = true;
    if (m_reporter) m_reporter->cancel();

    // UniqueConnection keeps a repeated cancel from connecting dragClicked a second time.
    connect(m_dragButton, &QPushButton::clicked, this, &Interface::dragClicked, Qt::UniqueConnection);
    disconnect(m_dragButton, &QPushButton::clicked, this, &Interface::dragExportCancelled);

    m_dragButton->setToolTip(tr("Click to prepare a file ready\nto drag-and-drop out of this program"));
    // The white icon is used for every scheme but scheme 0.
    m_dragButton->setIcon(QIcon(m_schemeIndex != 0 ? QStringLiteral(":ping-16-white.png")
                                                   : QStringLiteral(":ping-16.png")));
}

}
