/*
 * Builds the batch dialog's grid of labels, buttons and format box, and restores the last folders
 * and format from QSettings. It keeps the notes and the Process button current through
 * updateState(), which runs after every folder change and every scan report. setInputFolder()
 * replaces any running BatchFolderScanner and gives each scan a number, so queued reports from an
 * older scan are ignored. accept() counts outputs that already exist, asks whether to replace them
 * or keep both, and records the answer for plannedItems(); then it stores the folders and the
 * format.
 */
#include "BatchDialog.h"

#include "BatchFolderScanner.h"
#include "PitchParts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <cmath>
#include <cstdlib>

namespace TAVO {

namespace {

const char *const settingsGroup = "General";
const char *const inputKey = "last-batch-input-directory";
const char *const outputKey = "last-batch-output-directory";
const char *const formatKey = "last-batch-format";
// The window's last open folder, read only as the fallback for the input folder when no batch
// input folder has been stored.
const char *const openKey = "last-open-directory";

// Texts the window shows too keep the window's translations.
QString windowText(const char *text)
{
    // The context "TAVO::Interface" makes these strings look up the window's translations, not the
    // dialog's.
    return QCoreApplication::translate("TAVO::Interface", text);
}

// A folder field: a label that says the folder, beside its Choose button.
QLabel *folderLabel(const char *objectName)
{
    QLabel *label = new QLabel;
    label->setObjectName(objectName);
    label->setMinimumWidth(300);
    // Plain text, so a folder name containing markup characters is shown as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString canonicalFolder(const QString &folder)
{
    // canonicalFilePath() resolves links and is empty for a folder that does not exist; the
    // cleaned absolute path stands in then. Either way, "out/../in" and "in" compare equal.
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
}

}

BatchDialog::BatchDialog(const BatchSettings &settings, QWidget *parent)
    : QDialog(parent), m_settings(settings)
{
    setObjectName("batch");
    setWindowTitle(tr("Malleo - Batch Processing"));

    QGridLayout *layout = new QGridLayout(this);
    int row = 0;

    QLabel *intro = new QLabel(tr("<b>Process a folder of audio files</b><br>"
                                  "Every supported file in the input folder is processed with the "
                                  "settings below and saved into the output folder."));
    intro->setWordWrap(true);
    layout->addWidget(intro, row++, 0, 1, 3);

    layout->addWidget(new QLabel(tr("Input folder: ")), row, 0);
    m_inputLabel = folderLabel("inputFolder");
    layout->addWidget(m_inputLabel, row, 1);
    QPushButton *chooseInput = new QPushButton(tr("Choose..."));
    chooseInput->setObjectName("chooseInput");
    connect(chooseInput, &QPushButton::clicked, this, &BatchDialog::chooseInputFolder);
    layout->addWidget(chooseInput, row++, 2);

    m_foundLabel = new QLabel;
    layout->addWidget(m_foundLabel, row++, 1, 1, 2);
    m_drmLabel = new QLabel;
    m_drmLabel->setObjectName("warning");
    m_drmLabel->hide();
    layout->addWidget(m_drmLabel, row++, 1, 1, 2);
    m_unreadableLabel = new QLabel;
    m_unreadableLabel->setObjectName("warning");
    m_unreadableLabel->setWordWrap(true);
    m_unreadableLabel->hide();
    layout->addWidget(m_unreadableLabel, row++, 1, 1, 2);

    layout->addWidget(new QLabel(tr("Output folder: ")), row, 0);
    m_outputLabel = folderLabel("outputFolder");
    layout->addWidget(m_outputLabel, row, 1);
    // Both labels start unset; the stored folders restored below replace this text when they still
    // exist.
    m_inputLabel->setText(tr("(none chosen)"));
    m_outputLabel->setText(tr("(none chosen)"));
    QPushButton *chooseOutput = new QPushButton(tr("Choose..."));
    chooseOutput->setObjectName("chooseOutput");
    connect(chooseOutput, &QPushButton::clicked, this, &BatchDialog::chooseOutputFolder);
    layout->addWidget(chooseOutput, row++, 2);

    m_warningLabel = new QLabel(tr("The output folder must not be the input folder."));
    m_warningLabel->setObjectName("warning");
    m_warningLabel->hide();
    layout->addWidget(m_warningLabel, row++, 1, 1, 2);

    layout->addWidget(new QLabel(tr("Output format: ")), row, 0);
    m_format = new QComboBox;
    m_format->addItem(tr("WAV audio, 24-bit (.wav)"), QStringLiteral("wav"));
    m_format->addItem(tr("AAC audio in MPEG-4 (.m4a)"), QStringLiteral("m4a"));
    layout->addWidget(m_format, row++, 1, 1, 2);

    layout->addWidget(new QLabel(tr("Settings: ")), row, 0, Qt::AlignTop);
    QLabel *description = new QLabel(describeSettings(settings));
    description->setObjectName("settings");
    // One short line per setting: unwrapped, so the dialog makes room for all.
    layout->addWidget(description, row++, 1, 1, 2);

    QDialogButtonBox *buttons = new QDialogButtonBox;
    m_startButton = buttons->addButton(tr("Process"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    buttons->addButton(QDialogButtonBox::Help);
    connect(buttons, &QDialogButtonBox::accepted, this, &BatchDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &BatchDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &BatchDialog::helpRequested);
    layout->addWidget(buttons, row++, 0, 1, 3);

    QSettings store;
    store.beginGroup(settingsGroup);
    // A stored format that is not in the list falls back to the first item, WAV.
    setOutputExtension(store.value(formatKey, "wav").toString());
    const QString input = store.value(inputKey, store.value(openKey).toString()).toString();
    const QString output = store.value(outputKey).toString();
    store.endGroup();
    // A stored folder that has since disappeared is dropped, so the label keeps "(none chosen)".
    if (!input.isEmpty() && QDir(input).exists()) setInputFolder(input);
    if (!output.isEmpty() && QDir(output).exists()) setOutputFolder(output);
    // Runs even with no folders, so the found label and the disabled Process button are right from
    // the start.
    updateState();
}

// The scan in hand stops (and its thread ends) before the window goes.
BatchDialog::~BatchDialog() = default;

void BatchDialog::setInputFolder(const QString &folder)
{
    m_inputFolder = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    m_inputLabel->setText(m_inputFolder.isEmpty() ? tr("(none chosen)") : QDir::toNativeSeparators(m_inputFolder));
    // Destroying the old scanner stops and joins its thread before the new one starts, so at most
    // one scan runs. The new number goes into both handlers below.
    m_scanner.reset();
    const quint64 number = ++m_scanNumber;
    // The counts restart at zero for the new folder.
    m_scan = FolderScan();
    m_scanning = !m_inputFolder.isEmpty();
    if (m_scanning) {
        m_scanner = std::make_unique<BatchFolderScanner>(m_inputFolder);
        // Queued because the signals come from the scanning thread; the handlers then run on the
        // GUI thread with the dialog as their context.
        connect(m_scanner.get(), &BatchFolderScanner::progressed, this, [this, number] { scanProgressed(number); },
                Qt::QueuedConnection);
        connect(m_scanner.get(), &BatchFolderScanner::finished, this, [this, number] { scanEnded(number); },
                Qt::QueuedConnection);
        m_scanner->start();
    }
    updateState();
}

bool BatchDialog::isScanning() const
{
    // Until the window has the whole scan, not merely until the thread ends.
    return m_scanning;
}

void BatchDialog::scanProgressed(quint64 scan)
{
    // A report from a scanner replaced since carries an older number and is dropped.
    if (!m_scanner || scan != m_scanNumber) return;
    // scan() copies what has been found so far and lets the scanner announce again.
    m_scan = m_scanner->scan();
    updateState();
}

void BatchDialog::scanEnded(quint64 scan)
{
    if (!m_scanner || scan != m_scanNumber) return;
    m_scan = m_scanner->scan();
    // The only place scanning ends, after the whole result has been copied, so the Process button
    // cannot be enabled on a partial list.
    m_scanning = false;
    updateState();
    emit scanFinished();
}

void BatchDialog::setOutputFolder(const QString &folder)
{
    m_outputFolder = folder.isEmpty() ? QString() : QDir(folder).absolutePath();
    m_outputLabel->setText(m_outputFolder.isEmpty() ? tr("(none chosen)") : QDir::toNativeSeparators(m_outputFolder));
    updateState();
}

QString BatchDialog::outputExtension() const
{
    return m_format->currentData().toString();
}

void BatchDialog::setOutputExtension(const QString &extension)
{
    // The stored value is lowercased before the search, so "WAV" finds the wav item; an unknown
    // value selects index 0.
    const int index = m_format->findData(extension.toLower());
    m_format->setCurrentIndex(index < 0 ? 0 : index);
}

std::vector<BatchItem> BatchDialog::plannedItems() const
{
    // m_existing is KeepThem unless accept() got Replace, so an existing output gets a numbered
    // name such as "song (2).wav".
    return BatchJob::planItems(m_scan, m_outputFolder, outputExtension(), m_existing);
}

bool BatchDialog::sameFolders() const
{
    return !m_inputFolder.isEmpty() && !m_outputFolder.isEmpty()
        && canonicalFolder(m_inputFolder) == canonicalFolder(m_outputFolder);
}

void BatchDialog::updateState()
{
    const bool scanning = isScanning();
    if (m_inputFolder.isEmpty()) {
        m_foundLabel->setText(tr("Choose the folder that holds the files to process."));
    } else if (scanning) {
        m_foundLabel->setText(tr("Reading the folder... %n supported audio file(s) found so far", nullptr,
                                 m_scan.supported.size()));
    } else {
        m_foundLabel->setText(tr("%n supported audio file(s) found", nullptr, m_scan.supported.size()));
    }
    const int protectedFiles = m_scan.drmProtected.size();
    // The text is updated even while hidden, so it is current when the label appears.
    m_drmLabel->setText(tr("Note: Also found %n DRM protected file(s)", nullptr, protectedFiles));
    m_drmLabel->setVisible(protectedFiles > 0);
    const int unreadableFiles = int(m_scan.unreadable.size());
    m_unreadableLabel->setText(
        tr("Note: %n file(s) cannot be read; they will be listed as failed", nullptr, unreadableFiles));
    m_unreadableLabel->setVisible(unreadableFiles > 0);
    m_warningLabel->setVisible(sameFolders());
    // The output folder is checked again here because it may have been removed since it was
    // chosen.
    m_startButton->setEnabled(!scanning && !m_scan.supported.isEmpty() && !m_outputFolder.isEmpty()
                              && !sameFolders() && QDir(m_outputFolder).exists());
}

void BatchDialog::chooseInputFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Select folder of audio files to process"),
                                                             m_inputFolder);
    // An empty result means the chooser was cancelled; the current folder and its scan stay.
    if (!folder.isEmpty()) setInputFolder(folder);
}

void BatchDialog::chooseOutputFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Select folder to save processed files into"),
                                                             m_outputFolder.isEmpty() ? m_inputFolder : m_outputFolder);
    if (!folder.isEmpty()) setOutputFolder(folder);
}

void BatchDialog::accept()
{
    // The files as read when the folder was chosen: reading it again here
    // would freeze the window on a large folder, and a file gone since is
    // listed as failed with its reason.
    updateState();
    // The state is refreshed first, so a start is refused if the output folder has vanished since
    // the last update.
    if (!m_startButton->isEnabled()) return;

    // Reset on every attempt, so a Replace from an earlier, cancelled attempt does not carry over.
    m_existing = ExistingOutputs::KeepThem;
    // Counts against the plain names, without numbering. For example, 2 of 10 files whose names
    // are already in the output folder give "(2 of 10)".
    const int existing = BatchJob::countExistingOutputs(m_scan.supported, m_outputFolder, outputExtension());
    if (existing > 0) {
        QMessageBox question(QMessageBox::Warning, tr("Output files exist"),
                             tr("<b>Output files exist</b><br><br>Files with the new files' names already exist in "
                                "the output folder (%1 of %2).<br>Replace them, or keep them and give the new files "
                                "numbered names?").arg(existing).arg(m_scan.supported.size()),
                             QMessageBox::NoButton, this);
        QPushButton *replace = question.addButton(tr("Replace"), QMessageBox::DestructiveRole);
        QPushButton *keep = question.addButton(tr("Keep Both"), QMessageBox::AcceptRole);
        question.addButton(QMessageBox::Cancel);
        // Keep Both is the default, so pressing Enter never overwrites files.
        question.setDefaultButton(keep);
        question.exec();
        if (question.clickedButton() == replace) {
            m_existing = ExistingOutputs::Replace;
        } else if (question.clickedButton() != keep) {
            return;
        }
    }

    // The folders and format are saved only when a batch actually starts.
    QSettings store;
    store.beginGroup(settingsGroup);
    store.setValue(inputKey, m_inputFolder);
    store.setValue(outputKey, m_outputFolder);
    store.setValue(formatKey, outputExtension());
    store.endGroup();
    QDialog::accept();
}

QString BatchDialog::describeSettings(const BatchSettings &settings)
{
    QStringList lines;
    if (settings.tempoLocked) {
        lines << tr("Tempo: each file from its own source tempo to %1 bpm").arg(settings.targetTempo, 0, 'f', 1);
    } else if (std::fabs(settings.timeRatio - 1.0) < 1e-9) {
        lines << tr("Speed: unchanged");
    } else {
        // For example, a time ratio of 1.25 reads "80.0% of the original (duration times 1.2500)".
        lines << tr("Speed: %1% of the original (duration times %2)")
                     .arg(100.0 / settings.timeRatio, 0, 'f', 1)
                     .arg(settings.timeRatio, 0, 'f', 4);
    }

    const PitchParts parts = splitPitch(settings.pitchScale, WholeOctaveForm::Octave);
    // The sign in front: English plurals of -1 would read "-1 octaves".
    const auto signedPart = [](int n, const QString &text) { return QString(n < 0 ? "-" : "+") + text; };
    // Parts that are zero are left out; when all are zero, the line reads "unchanged".
    QStringList pitch;
    if (parts.octaves) pitch << signedPart(parts.octaves, tr("%n octave(s)", nullptr, std::abs(parts.octaves)));
    if (parts.semitones) pitch << signedPart(parts.semitones, tr("%n semitone(s)", nullptr, std::abs(parts.semitones)));
    if (parts.cents) pitch << signedPart(parts.cents, tr("%n cent(s)", nullptr, std::abs(parts.cents)));
    lines << (pitch.isEmpty() ? tr("Pitch: unchanged") : tr("Pitch: %1").arg(pitch.join(", ")));

    static const char *const crispness[] = { "0. Mushy", "1. Piano", "2. Smooth", "3. Multitimbral",
                                             "4. Two sources", "5. Standard", "6. Percussive" };
    // A crispness outside 0..6 is described as level 5, Standard.
    const int level = settings.crispness >= 0 && settings.crispness <= 6 ? settings.crispness : 5;
    lines << tr("Crispness: %1").arg(windowText(crispness[level]));
    if (settings.formantPreserved) lines << tr("Formants preserved");
    lines << tr("Stereo focus: %1").arg(windowText(settings.centreFocus ? "Center Focus" : "Normal"));
    return lines.join("\n");
}

}
