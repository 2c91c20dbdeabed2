#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QAction;
class QActionGroup;
class QMenu;
class QPushButton;

namespace Vortel {

class ClickyLabel;

// A compact drop-down chooser: a small menu button (object name
// "combobutton") beside a label showing the current choice. Choosing an item
// updates the combo first, then emits activated(index). GUI thread only.
class ComboThing : public QWidget
{
    Q_OBJECT

public:
    explicit ComboThing(QWidget *parent = nullptr);
    ~ComboThing() override;

    int currentIndex() const { return m_currentIndex; }
    int count() const { return m_items.size(); }

signals:
    void activated(int index);

public slots:
    // Empties the menu and the label; the current index keeps its value.
    void clear();
    void addItem(const QString &text);
    // Indices outside the items are ignored; never emits activated().
    void setCurrentIndex(int index);
    // Opens the menu modally under the button; returns when it closes.
    void buttonClicked();

private:
    ClickyLabel *m_label;
    QPushButton *m_button;
    QMenu *m_menu;
    QStringList m_items;
    QList<QAction *> m_actions;
    int m_currentIndex = 0;
    QActionGroup *m_group;
};

}
