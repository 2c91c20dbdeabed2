// The drag-out export: a processed copy prepared for dragging out of the
// program from the drag label.

#include "Interface.h"

#include "Processor.h"

#include "fileio/WriteStreamFactory.h"
#include "widgets/DragLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

namespace TAVO {

namespace {

// The program's own folder for export files: made on first use, removed with
// its contents when the window goes at exit. A child of the window, so that
// no global holds it.
class ExportFolder : public QObject
{
public:
    explicit ExportFolder(QObject *parent)
        : QObject(parent), m_folder(QDir::tempPath() + QStringLiteral("/malleo-export-XXXXXX"))
    {
        setObjectName(QStringLiteral("dragExportFolder"));
    }
    bool isValid() const { return m_folder.isValid(); }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
};

ExportFolder *exportFolderOf(QObject *window)
{
    for (QObject *child : window->children()) {
        if (auto *folder = dynamic_cast<ExportFolder *>(child)) return folder;
    }
    return new ExportFolder(window);
}

// Named after the source; its own extension where a writer makes that kind
// of file, else WAV.
QString exportFileName(const QString &source)
{
    const QFileInfo info(source);
    const QString base = info.completeBaseName().isEmpty() ? QStringLiteral("export") : info.completeBaseName();
    const QString suffix = info.suffix().toLower();
    const bool writable = !suffix.isEmpty() && Vortel::WriteStreamFactory::canOpen(info.fileName());
    return base + QStringLiteral(".") + (writable ? suffix : QStringLiteral("wav"));
}

}

void Interface::dragClicked()
{
    if (isSaving() || !m_hasFile) return;
    m_dragExportCancelled = false;

    ExportFolder *folder = exportFolderOf(this);
    m_dragLabel->setFilePath(QString());
    m_dragLabel->setText(QString());
    if (!folder->isValid()) {
        // saveTo names the file and the reason in its box.
        saveTo(QDir::tempPath() + QStringLiteral("/malleo-export-unavailable/") + exportFileName(m_processor->getFileName()),
               m_dragProgress, true);
        return;
    }
    const QString path = QDir(folder->path()).filePath(exportFileName(m_processor->getFileName()));

    // While the export runs the button cancels it.
    disconnect(m_dragButton, &QPushButton::clicked, this, &Interface::dragClicked);
    connect(m_dragButton, &QPushButton::clicked, this, &Interface::dragExportCancelled, Qt::UniqueConnection);
    m_dragButton->setToolTip(tr("Click to cancel the export"));

    m_dragLabel->hide();
    m_dragProgress->setRange(0, 100);
    m_dragProgress->setValue(0);
    m_dragProgress->show();

    const bool complete = saveTo(path, m_dragProgress, true);
    const bool cancelled = m_dragExportCancelled;

    m_dragProgress->hide();
    m_dragLabel->show();
    if (!cancelled) {
        dragExportCancelled(); // wires the button back for starting
        m_dragExportCancelled = false;
    }
    if (complete && !cancelled && m_dragLabel->setFilePath(path)) {
        m_dragLabel->setText(tr("Drag file from here"));
    } else {
        // Nothing half-made is ever offered.
        QFile::remove(path);
    }
}

}
