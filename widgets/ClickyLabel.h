#pragma once

#include <QLabel>

namespace Vortel {

// A label that reports a press of the left button as a click. GUI thread only.
class ClickyLabel : public QLabel
{
    Q_OBJECT

public:
    explicit ClickyLabel(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
};

}
