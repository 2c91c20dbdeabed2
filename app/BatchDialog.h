#pragma once

// The batch window: the user picks a folder of audio files and another folder
// for the results, sees how many files were found and with which settings
// they will be made, and picks the output format. Accepting it asks what to do
// about output files that exist already. GUI thread only.

#include "BatchJob.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace TAVO {

class BatchDialog : public QDialog
{
    Q_OBJECT

public:
    explicit BatchDialog(const BatchSettings &settings, QWidget *parent = nullptr);
    ~BatchDialog() override;

    QString inputFolder() const { return m_inputFolder; }
    QString outputFolder() const { return m_outputFolder; }
    // Set a folder as the Choose buttons do (and scan the input folder).
    void setInputFolder(const QString &folder);
    void setOutputFolder(const QString &folder);

    // "wav" or "m4a".
    QString outputExtension() const;
    void setOutputExtension(const QString &extension);

    const FolderScan &scan() const { return m_scan; }

    // Each supported file with its output, once the dialog was accepted.
    std::vector<BatchItem> plannedItems() const;

    // The settings in words, one per line.
    static QString describeSettings(const BatchSettings &settings);

    QPushButton *startButton() const { return m_startButton; }

signals:
    void helpRequested();

public slots:
    void accept() override;

private slots:
    void chooseInputFolder();
    void chooseOutputFolder();

private:
    void updateState();
    bool sameFolders() const;

    BatchSettings m_settings;
    QString m_inputFolder;
    QString m_outputFolder;
    FolderScan m_scan;
    ExistingOutputs m_existing = ExistingOutputs::KeepThem;

    QLineEdit *m_inputEdit;
    QLineEdit *m_outputEdit;
    QLabel *m_foundLabel;
    QLabel *m_drmLabel;
    QLabel *m_warningLabel;
    QComboBox *m_format;
    QPushButton *m_startButton;
};

}
