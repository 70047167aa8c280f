#include "ModePanel.h"

#include <QLabel>
#include <QTimer>

#include <algorithm>

ModePanel::ModePanel(PanelHost* host, int mode, const QString& name, QWidget* parent)
    : QFrame(parent)
    , m_host(host)
    , m_mode(mode)
{
    setObjectName(name);
}

void ModePanel::ShowNotice(const QString& text, int ms, const QString& toolTip)
{
    if (!m_noticeTimer) {
        m_noticeTimer = new QTimer(this);
        m_noticeTimer->setSingleShot(true);
        connect(m_noticeTimer, &QTimer::timeout, this, &ModePanel::EndNotice);
    }
    QLabel* line = PromptLine();
    if (!line) {
        if (!m_ownLine) {
            m_ownLine = new QLabel(this);
            m_ownLine->setObjectName(QStringLiteral("NoticeLine"));
            m_ownLine->setAlignment(Qt::AlignCenter);
            m_ownLine->setStyleSheet(QStringLiteral("color: #c00000; background: white;"));
            m_ownLine->hide();
        }
        m_ownLine->setGeometry(0, height() - 36, width(), 28);
        line = m_ownLine;
    }
    if (!m_noticeTimer->isActive() || m_noticeLine != line) {
        if (m_noticeTimer->isActive())
            EndNotice();
        m_savedPrompt = line->text();
        m_savedToolTip = line->toolTip();
        m_savedHidden = line->isHidden();
        m_savedHeight = line->height();
        m_savedWrap = line->wordWrap();
    }
    m_noticeLine = line;
    m_noticeText = text;
    line->setText(text);
    line->setToolTip(toolTip);
    // Words too long for the line wrap onto a second one, below it, while the notice shows:
    // nothing of a notice is cut off at its ends.
    line->setWordWrap(m_savedWrap);
    line->resize(line->width(), m_savedHeight);
    if (line->fontMetrics().horizontalAdvance(text) > line->contentsRect().width()) {
        line->setWordWrap(true);
        line->resize(line->width(), std::max(m_savedHeight, line->heightForWidth(line->width())));
    }
    line->show();
    line->raise(); // over a result, detail or settings window embedded in the panel
    m_noticeTimer->start(ms);
}

void ModePanel::EndNotice()
{
    m_noticeTimer->stop();
    QLabel* line = m_noticeLine;
    if (!line)
        return;
    // A panel that wrote its own prompt meanwhile keeps it; only the notice itself goes.
    if (line->text() == m_noticeText || line == m_ownLine)
        line->setText(m_savedPrompt);
    line->setToolTip(m_savedToolTip);
    line->setWordWrap(m_savedWrap);
    line->resize(line->width(), m_savedHeight);
    line->setHidden(m_savedHidden || line == m_ownLine);
    if (line != m_ownLine)
        line->lower(); // back under any window embedded in the panel
}

QList<QRect> ModePanel::KeepClearAlways() const
{
    QList<QRect> clear;
    for (const QWidget* w : KeepClear()) {
        if (w && isAncestorOf(w))
            clear << QRect(w->mapTo(this, QPoint(0, 0)), w->size());
    }
    return clear;
}
