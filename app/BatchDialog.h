#pragma once

// The batch window: the user picks a folder of audio files and another folder
// for the results, sees how many files were found (the folder is read in the
// background, the count filling in) and with which settings they will be
// made, and picks the output format. Accepting it asks what to do about output
// files that exist already. GUI thread only.

#include "BatchJob.h"

#include <QDialog>
#include <QString>

#include <memory>

class QComboBox;
class QLabel;
class QPushButton;

namespace TAVO {

class BatchFolderScanner;

class BatchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BatchDialog(const BatchSettings &settings, QWidget *parent = nullptr);
    ~BatchDialog() override;

    QString inputFolder() const { return m_inputFolder; }
    QString outputFolder() const { return m_outputFolder; }
    // Set a folder as the Choose buttons do. The input folder's reading
    // starts here and ends after scanFinished().
    void setInputFolder(const QString &folder);
    void setOutputFolder(const QString &folder);

    // "wav" or "m4a".
    QString outputExtension() const;
    void setOutputExtension(const QString &extension);

    // What the input folder's reading has found so far.
    const FolderScan &scan() const { return m_scan; }
    bool isScanning() const;

    // Each supported file with its output, then the unreadable ones as
    // failed files, once the dialog was accepted.
    std::vector<BatchItem> plannedItems() const;

    // The settings in words, one per line.
    static QString describeSettings(const BatchSettings &settings);

    QPushButton *startButton() const { return m_startButton; }

signals:
    void helpRequested();
    // The input folder has been read whole.
    void scanFinished();

public slots:
    void accept() override;

private slots:
    void chooseInputFolder();
    void chooseOutputFolder();

private:
    // Reports from a scan given up since may still be queued; the scan in
    // hand is told apart by its number, not by its address, which a new
    // scanner may take over.
    void scanProgressed(quint64 scan);
    void scanEnded(quint64 scan);
    void updateState();
    bool sameFolders() const;

    BatchSettings m_settings;
    QString m_inputFolder;
    QString m_outputFolder;
    FolderScan m_scan;
    ExistingOutputs m_existing = ExistingOutputs::KeepThem;
    std::unique_ptr<BatchFolderScanner> m_scanner;
    quint64 m_scanNumber = 0;
    bool m_scanning = false;

    QLabel *m_inputLabel;
    QLabel *m_outputLabel;
    QLabel *m_foundLabel;
    QLabel *m_drmLabel;
    QLabel *m_unreadableLabel;
    QLabel *m_warningLabel;
    QComboBox *m_format;
    QPushButton *m_startButton;
};

}
