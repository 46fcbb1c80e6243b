/*
 * Gives a table's rows a fixed height of one font line plus a margin, and installs a delegate that
 * shows a cell's whole text as its tooltip when the column cuts it. useOneLineRows does both.
 * setWholeText gives an item its text as its own tooltip, which the delegate then leaves to the
 * default handling.
 */
#include "commission_ui/tables.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidgetItem>
#include <QToolTip>

namespace qm560 {

namespace {

// Room above and below a cell's line of text.
constexpr int kRowMargin = 3;

// A cell's own tooltip, else its whole text where the column cuts it.
class WholeTextTips : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Any other help event, or a cell that has a tooltip of its own, goes to the default
        // handling.
        if (event->type() != QEvent::ToolTip || !index.data(Qt::ToolTipRole).toString().isEmpty())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QRect room = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
        // Text that fits the style's text rect gets no tooltip of its whole text, and neither does
        // an empty cell: 40 pixels of text in a 60-pixel room shows none.
        if (cell.text.isEmpty() || cell.fontMetrics.horizontalAdvance(cell.text) <= room.width())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), cell.text, view->viewport(), option.rect);
        return true;
    }
};

} // namespace

int oneLineRowHeight(const QTableView &table)
{
    return table.fontMetrics().height() + 2 * kRowMargin;
}

void useOneLineRows(QTableView &table)
{
    QHeaderView *rows = table.verticalHeader();
    const int height = oneLineRowHeight(table);
    rows->setMinimumSectionSize(height);
    rows->setDefaultSectionSize(height);
    rows->setSectionResizeMode(QHeaderView::Fixed);
    table.setWordWrap(false);
    // A second call keeps the delegate already installed rather than stacking another.
    if (!dynamic_cast<WholeTextTips *>(table.itemDelegate()))
        table.setItemDelegate(new WholeTextTips(&table));
}

void setWholeText(QTableWidgetItem &item, const QString &text)
{
    item.setText(text);
    item.setToolTip(text);
}

} // namespace qm560
