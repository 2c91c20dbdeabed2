#pragma once

#include <QLabel>
#include <QPoint>
#include <QString>

namespace Vortel {

// A label from which a prepared export file can be dragged out of the
// program, as a copy or a move. It offers only files inside the temporary
// folder: the drop target may move the file away, which must never happen to
// the user's own source file. GUI thread only.
class DragLabel : public QLabel
{
    Q_OBJECT

public:
    explicit DragLabel(QWidget *parent = nullptr);

    // Offers the local file at path; an empty path offers nothing. A path
    // that is not a regular file inside the temporary folder (symbolic links
    // resolved) is refused: the label then offers nothing and answers false.
    bool setFilePath(const QString &path);
    QString filePath() const { return m_path; }

    // Whether path is a regular file inside the temporary folder.
    static bool isOfferable(const QString &path);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_path;
    bool m_pressed = false;
    QPoint m_pressPosition;
};

}
