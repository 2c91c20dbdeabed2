/*
 * Lets a regular file inside the temporary folder be dragged out as a URL list. setFilePath checks
 * the path once and stores it. A left press arms the drag, and a move past the platform's drag
 * distance checks the path again before starting a blocking QDrag.
 */
#include "DragLabel.h"

#include <QApplication>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <iostream>

namespace Vortel {

DragLabel::DragLabel(QWidget *parent) :
    QLabel(parent)
{
}

bool DragLabel::isOfferable(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists()) return false;
    // Symbolic links are resolved, so a link in the temporary folder that points elsewhere is
    // judged by its target.
    const QString file = info.canonicalFilePath();
    if (!QFileInfo(file).isFile()) return false;
    const QString folder = QDir(QDir::tempPath()).canonicalPath();
    if (folder.isEmpty()) return false;
    // The trailing slash stops a sibling such as /tmpx from passing as inside /tmp.
    return file.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

bool DragLabel::setFilePath(const QString &path)
{
    if (path.isEmpty() || isOfferable(path)) {
        m_path = path;
        return true;
    }
    std::cerr << "DragLabel: not offering a file outside the temporary folder: \""
              << path.toLocal8Bit().constData() << "\"" << std::endl;
    // A refused path also withdraws any earlier offer.
    m_path.clear();
    return false;
}

void DragLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) return;
    m_pressed = true;
    m_pressPosition = event->pos();
}

void DragLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) m_pressed = false;
}

void DragLabel::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || m_path.isEmpty() || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->pos() - m_pressPosition).manhattanLength() < QApplication::startDragDistance()) {
        return;
    }
    // The file may have been replaced since it was handed over.
    if (!isOfferable(m_path)) return;

    auto *mime = new QMimeData;
    // fromLocalFile keeps '#', '?' and spaces in names as part of the path.
    mime->setUrls({ QUrl::fromLocalFile(QFileInfo(m_path).absoluteFilePath()) });
    // QDrag takes ownership of the MIME data set on it.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Blocks until the drop ends; the drag swallowed the release.
    drag->exec(Qt::CopyAction | Qt::MoveAction);
    m_pressed = false;
}

}
