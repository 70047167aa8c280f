/*
 * Swaps a passing message in for the stand label: Show hides the stand and starts a single-shot
 * timer, and End puts the stand back.
 */
#include "ScanNotice.h"

#include <QTimer>

ScanNotice::ScanNotice(QLabel* stand)
    : QLabel(stand->parentWidget())
    , m_stand(stand)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("ScanNotice"));
    setGeometry(stand->geometry());
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("color: #c00000; background: #fff4c0; font-weight: bold;"));
    hide();
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ScanNotice::End);
}

void ScanNotice::Show(const QString& text, int ms)
{
    setText(text);
    // Taken afresh each time, since the stand may have moved since construction.
    setGeometry(m_stand->geometry());
    m_stand->hide();
    show();
    raise();
    m_timer->start(ms);
}

void ScanNotice::End()
{
    hide();
    m_stand->show();
}
