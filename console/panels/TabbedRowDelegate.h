#pragma once

#include <QStyledItemDelegate>

class QHeaderView;

// Draws a list item whose text is TAB-separated fields in the columns of a header shown above
// the list: each field in its section, elided to fit; fields from firstRightAligned on (counts,
// amounts) are right-aligned. Rows are rowHeight pixels high.
class TabbedRowDelegate : public QStyledItemDelegate
{
public:
    TabbedRowDelegate(QHeaderView* header, int firstRightAligned, int rowHeight, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QHeaderView* m_header;
    int m_firstRightAligned;
    int m_rowHeight;
};
