#include "BatchProgressDialog.h"

#include "BatchJob.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace TAVO {

namespace {

// Draws an item's text wrapped to the column's width, breaking a word only
// where it is wider than the column (a reason may hold a long path), and
// makes the row as tall as the text needs. Qt's own word wrap neither breaks
// long words nor grows the row.
class WrappingDelegate : public QStyledItemDelegate
{
public:
    explicit WrappingDelegate(QTreeView *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const QString text = item.text;
        item.text.clear();
        // Nothing in the list is chosen or edited: no focus frame on a cell.
        item.state &= ~QStyle::State_HasFocus;
        QStyle *style = item.widget ? item.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, item.widget);

        const QRect area = textArea(item.rect, style, item.widget);
        QTextLayout layout(text, item.font);
        lay(layout, area.width());
        painter->save();
        const QPalette::ColorGroup group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
        painter->setPen(item.palette.color(group, QPalette::Text));
        painter->setClipRect(item.rect);
        layout.draw(painter, area.topLeft());
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize hint = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        QStyle *style = item.widget ? item.widget->style() : QApplication::style();
        const int width = m_view->header()->sectionSize(index.column());
        const QRect area = textArea(QRect(0, 0, width, hint.height()), style, item.widget);
        QTextLayout layout(item.text, item.font);
        const int height = lay(layout, area.width()) + (hint.height() - QFontMetrics(item.font).height());
        hint.setHeight(std::max(hint.height(), height));
        return hint;
    }

private:
    static QRect textArea(const QRect &cell, const QStyle *style, const QWidget *widget)
    {
        // The margin Qt's own item views leave either side of a text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        return cell.adjusted(margin, 0, -margin, 0);
    }

    // Breaks the text into lines of at most `width`; returns their height.
    static int lay(QTextLayout &layout, int width)
    {
        QTextOption wrapping;
        wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrapping);
        qreal height = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(std::max(1, width));
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        return int(std::ceil(height));
    }

    QTreeView *m_view;
};

}

BatchProgressDialog::BatchProgressDialog(BatchJob *job, QWidget *parent)
    : QDialog(parent), m_job(job)
{
    setObjectName("batchprogress");
    setWindowTitle(tr("Malleo - Batch Processing"));
    setModal(true);

    QVBoxLayout *layout = new QVBoxLayout(this);
    m_label = new QLabel(tr("<qt>Processing %n audio file(s)...</qt>", nullptr, job->itemCount()));
    layout->addWidget(m_label);

    m_bar = new QProgressBar;
    m_bar->setRange(0, 1000);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);

    m_list = new QTreeWidget;
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({ tr("File"), tr("Output"), tr("State") });
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // A failed file's reason is read whole, and so is every name: the state
    // column takes the width that is left, texts wrap within their columns
    // and rows grow to hold them.
    m_list->setItemDelegate(new WrappingDelegate(m_list));
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->header()->setStretchLastSection(true);
    // Row heights follow the columns' widths.
    connect(m_list->header(), &QHeaderView::sectionResized, m_list, [this] { m_list->doItemsLayout(); });
    for (int i = 0; i < job->itemCount(); ++i) {
        const BatchItem &item = job->item(i);
        QTreeWidgetItem *row = new QTreeWidgetItem(m_list);
        row->setText(FileColumn, QFileInfo(item.input).fileName());
        row->setToolTip(FileColumn, QDir::toNativeSeparators(item.input));
        // Where the output's name differs from the input's ("song.mp3" ->
        // "song.wav", or "song (2).wav" beside a file kept), it shows here.
        row->setText(OutputColumn, item.output.isEmpty() ? QString() : QFileInfo(item.output).fileName());
        row->setToolTip(OutputColumn, QDir::toNativeSeparators(item.output));
        row->setText(StateColumn, stateText(i));
    }
    layout->addWidget(m_list);

    QDialogButtonBox *buttons = new QDialogButtonBox;
    m_button = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &BatchProgressDialog::reject);
    layout->addWidget(buttons);
    resize(560, 360);
    // The names as wide as they are, but each at most a quarter of the
    // window, so that the state (a reason is the longest text) keeps half.
    for (int column : { FileColumn, OutputColumn }) {
        m_list->resizeColumnToContents(column);
        m_list->setColumnWidth(column, std::min(m_list->columnWidth(column), width() / 4));
    }

    // The job's signals come from its worker threads: queued to this thread.
    connect(job, &BatchJob::itemChanged, this, &BatchProgressDialog::itemChanged, Qt::QueuedConnection);
    connect(job, &BatchJob::finished, this, &BatchProgressDialog::jobFinished, Qt::QueuedConnection);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &BatchProgressDialog::poll);
    m_timer->start(100);
    job->start();
}

BatchProgressDialog::~BatchProgressDialog()
{
    // The job outlives this window; it must not report into it any more.
    disconnect(m_job, nullptr, this, nullptr);
}

QString BatchProgressDialog::stateText(int index) const
{
    const BatchJob::Result result = m_job->result(index);
    switch (result.state) {
    case BatchJob::State::Waiting: return tr("Waiting");
    case BatchJob::State::Running: return tr("Processing...");
    case BatchJob::State::Done: return tr("Done");
    case BatchJob::State::Failed: return tr("Failed: %1").arg(result.reason);
    case BatchJob::State::Cancelled: return tr("Cancelled");
    }
    return QString();
}

void BatchProgressDialog::itemChanged(int index)
{
    if (QTreeWidgetItem *row = m_list->topLevelItem(index)) {
        row->setText(StateColumn, stateText(index));
        row->setToolTip(StateColumn, row->text(StateColumn));
    }
}

void BatchProgressDialog::poll()
{
    m_bar->setValue(m_job->progress());
}

void BatchProgressDialog::jobFinished()
{
    if (m_ended) return;
    m_ended = true;
    m_timer->stop();
    int done = 0;
    int failed = 0;
    for (int i = 0; i < m_job->itemCount(); ++i) {
        itemChanged(i);
        const BatchJob::State state = m_job->result(i).state;
        if (state == BatchJob::State::Done) ++done;
        if (state == BatchJob::State::Failed) ++failed;
    }
    m_bar->setValue(m_job->progress());
    const QString text = m_job->isCancelled() ? tr("<qt>Cancelled. Processed: %1, failed: %2</qt>")
                                              : tr("<qt>Finished. Processed: %1, failed: %2</qt>");
    m_label->setText(text.arg(done).arg(failed));
    m_button->setText(tr("Close"));
    m_button->setEnabled(true);
}

void BatchProgressDialog::reject()
{
    if (m_ended) {
        QDialog::reject();
        return;
    }
    m_job->cancel();
    m_button->setText(tr("Cancelling..."));
    m_button->setEnabled(false);
}

}
