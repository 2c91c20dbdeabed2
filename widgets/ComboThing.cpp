/*
 * Builds a drop-down chooser from a flat arrow button and a clickable label, both opening one menu
 * of checkable, mutually exclusive actions. m_items and m_actions run in parallel, so index i
 * names the same entry in each and in the menu. addItem appends to all three, and clear empties
 * them and disables the button.
 */
#include "ComboThing.h"

#include "ClickyLabel.h"

#include <QAction>
#include <QActionGroup>
#include <QGridLayout>
#include <QIcon>
#include <QMenu>
#include <QPushButton>

namespace Vortel {

ComboThing::ComboThing(QWidget *parent) :
    QWidget(parent),
    m_label(new ClickyLabel(this)),
    m_button(new QPushButton(this)),
    m_menu(new QMenu(this)),
    m_group(new QActionGroup(this))
{
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_button, 0, 0);
    layout->addWidget(m_label, 0, 1);
    // Only the label column stretches, so the button keeps its 20-pixel size.
    layout->setColumnStretch(1, 10);

    m_button->setObjectName(QStringLiteral("combobutton"));
    m_button->setIcon(QIcon(QStringLiteral(":down.xpm")));
    m_button->setMaximumSize(20, 20);
    m_button->setFlat(true);
    m_button->setEnabled(false);

    m_group->setExclusive(true);

    connect(m_label, &ClickyLabel::clicked, this, &ComboThing::buttonClicked);
    connect(m_button, &QPushButton::clicked, this, &ComboThing::buttonClicked);
}

ComboThing::~ComboThing() = default;

void ComboThing::clear()
{
    m_menu->clear();
    m_label->setText(QString());
    m_items.clear();
    m_actions.clear();
    m_button->setEnabled(false);
}

void ComboThing::addItem(const QString &text)
{
    // The first item becomes current; later items leave the choice unchanged.
    if (m_items.isEmpty()) {
        m_label->setText(QStringLiteral("   %1").arg(text));
        m_currentIndex = 0;
    }

    // The lambda below captures this, so each action reports its own position.
    const int index = m_items.size();
    QAction *action = m_menu->addAction(text);
    action->setCheckable(true);
    action->setChecked(m_currentIndex == index);
    m_group->addAction(action);
    // The combo shows the choice before the owner hears of it.
    connect(action, &QAction::triggered, this, [this, index]() {
        setCurrentIndex(index);
        emit activated(index);
    });

    m_actions.append(action);
    m_items.append(text);
    m_button->setEnabled(true);
}

void ComboThing::setCurrentIndex(int index)
{
    // With no items, every index is rejected.
    if (index < 0 || index >= m_items.size()) return;
    m_label->setText(m_items.at(index));
    // The exclusive group unchecks the previous action.
    m_actions.at(index)->setChecked(true);
    m_currentIndex = index;
}

void ComboThing::buttonClicked()
{
    // The label stays clickable while the combo is empty; nothing to offer.
    if (m_items.isEmpty()) return;
    // The menu opens at the button's bottom centre even when the label was clicked.
    m_menu->exec(m_button->mapToGlobal(QPoint(m_button->width() / 2, m_button->height())));
}

}
