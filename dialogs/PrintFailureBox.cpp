#include "PrintFailureBox.h"

#include "MsgBox.h"
#include "PrintQueue.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int Gap = 6; // between the box and what it keeps clear, as MsgBox::PlaceBox leaves
constexpr int MaxLinesBelow = 3;

} // namespace

TPrintFailureBox::TPrintFailureBox(QWidget* owner, const QString& title)
    : QDialog(owner, Qt::Dialog)
{
    setObjectName(QStringLiteral("PrintFailureBox"));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Not even a click on it takes the keyboard from the window the cashier types in.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setWindowModality(Qt::NonModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(4);
    m_lines = new QWidget;
    m_linesLayout = new QVBoxLayout(m_lines);
    m_linesLayout->setContentsMargins(0, 0, 0, 0);
    m_linesLayout->setSpacing(4);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("PrintFailureLines"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_lines);
    layout->addWidget(m_scroll);
    auto* foot = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(20, 20));
    foot->addWidget(icon);
    foot->addStretch();
    m_ok = new QPushButton(QStringLiteral("确定"));
    m_ok->setObjectName(QStringLiteral("OkButton"));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::close);
    foot->addWidget(m_ok);
    layout->addLayout(foot);
}

TPrintFailureBox* TPrintFailureBox::Of(const QWidget* owner)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<TPrintFailureBox*>(w);
        if (box && box->parentWidget() == owner && box->isVisible())
            return box;
    }
    return nullptr;
}

int TPrintFailureBox::Count() const
{
    return m_linesLayout->count();
}

void TPrintFailureBox::Add(const QString& text, std::function<void()> reprint)
{
    while (Count() >= KeptFailedJobs)
        Remove(m_linesLayout->itemAt(0)->widget());
    auto* line = new QWidget;
    line->setObjectName(QStringLiteral("PrintFailureLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    // The receipt on the first line, why on the next: a line that wraps by itself breaks
    // wherever the width ends, "未打" on one line and "印" on the next.
    QString shown = text;
    if (const qsizetype colon = shown.indexOf(QStringLiteral("未打印：")); colon >= 0)
        shown.insert(colon + 4, QLatin1Char('\n'));
    auto* label = new QLabel(shown);
    label->setObjectName(QStringLiteral("PrintFailureText"));
    label->setWordWrap(true);
    label->setToolTip(text);
    row->addWidget(label, 1);
    auto* again = new QPushButton(QStringLiteral("重打印"));
    again->setObjectName(QStringLiteral("ReprintButton"));
    // As wide as its word: the style's least width of a button would take the text's room.
    again->setFixedWidth(again->fontMetrics().horizontalAdvance(again->text()) + 20);
    row->addWidget(again, 0, Qt::AlignVCenter);
    connect(again, &QPushButton::clicked, this, [this, line, reprint = std::move(reprint)] {
        if (reprint)
            reprint();
        Remove(line);
    });
    m_linesLayout->addWidget(line);
    if (isVisible())
        Place();
    else
        show();
    // The newest failure is the one the cashier looks for.
    m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->maximum());
    m_scroll->ensureWidgetVisible(line);
}

void TPrintFailureBox::Remove(QWidget* line)
{
    m_linesLayout->removeWidget(line);
    line->hide();
    line->deleteLater();
    if (Count() == 0)
        close();
    else if (isVisible())
        Place();
}

void TPrintFailureBox::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Place();
}

// Fits the box to its lines, as tall as the room below what it keeps clear allows (at least one
// line; where even that does not fit, up to MaxLinesBelow lines, since the box then stands below
// the window), then puts it there.
void TPrintFailureBox::Place()
{
    const QWidget* owner = parentWidget();
    const std::optional<MsgBox::Placement> place
        = owner ? MsgBox::PlacementFor(owner, MsgBox::Kind::PrintFailure) : std::nullopt;
    if (place)
        setFixedWidth(std::max(240, place->Area.width() - 2 * Gap));
    const QMargins margins = layout()->contentsMargins();
    const int chrome = margins.top() + margins.bottom() + layout()->spacing() + m_ok->sizeHint().height();
    // The lines' height up to the n-th, with the spacing between them, at the lines' width.
    auto upTo = [&](int n, int width) {
        int h = 0;
        for (int i = 0; i < std::min(n, Count()); ++i) {
            const QWidget* line = m_linesLayout->itemAt(i)->widget();
            h += (line->hasHeightForWidth() ? line->heightForWidth(width) : line->sizeHint().height())
                + (i > 0 ? m_linesLayout->spacing() : 0);
        }
        return h;
    };
    int room = -1; // below what the box keeps clear, inside the working area
    if (place) {
        int clearBottom = place->Area.top();
        for (const QRect& r : place->KeepClear)
            clearBottom = std::max(clearBottom, r.bottom());
        room = place->Area.bottom() - clearBottom - 2 * Gap - chrome;
    }
    const int wide = width() - margins.left() - margins.right();
    const int narrow = wide - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool roomy = room >= upTo(1, wide);
    int height = upTo(Count(), wide);
    if (height > (roomy ? room : upTo(MaxLinesBelow, wide))) // the lines scroll, beside the scroll bar
        height = std::max(upTo(1, narrow), roomy ? room : upTo(MaxLinesBelow, narrow));
    m_scroll->setFixedHeight(height);
    setFixedHeight(chrome + height);
    MsgBox::MoveToPlace(this, MsgBox::Kind::PrintFailure);
}
