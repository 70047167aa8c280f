#include "TabbedRowDelegate.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>

TabbedRowDelegate::TabbedRowDelegate(QHeaderView* header, int firstRightAligned, int rowHeight, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_header(header)
    , m_firstRightAligned(firstRightAligned)
    , m_rowHeight(rowHeight)
{ }

void TabbedRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString line = opt.text;
    opt.text.clear();
    const QWidget* widget = opt.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QStringList fields = line.split(QLatin1Char('\t'));
    painter->save();
    painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    for (int i = 0; i < fields.size() && i < m_header->count(); ++i) {
        const QRect cell(opt.rect.left() + m_header->sectionPosition(i) + 3, opt.rect.top(),
                         m_header->sectionSize(i) - 6, opt.rect.height());
        const Qt::Alignment align = (i >= m_firstRightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        painter->drawText(cell, int(align), opt.fontMetrics.elidedText(fields.at(i), Qt::ElideRight, cell.width()));
    }
    painter->restore();
}

QSize TabbedRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), m_rowHeight};
}
