/*
 * Draws the copies of a receipt as rasters, sends them as one ESC/POS job and turns the outcome
 * into the message Print returns, empty for success. Abort, called from another thread, reaches a
 * running Print through the shared flag m_abort.
 */
#include "EscPosPrinter.h"

TEscPosReceiptPrinter::TEscPosReceiptPrinter(const QString& printerName, int dpi, int dots, TEscPosTimeouts timeouts)
    : m_target(ParseEscPosTarget(printerName))
    , m_dpi(dpi)
    , m_dots(dots)
    , m_timeouts(std::move(timeouts))
{
    // Replaces any flag the caller's timeouts held, so the link watches the one Abort sets.
    // Nothing clears it again: an aborted printer object stays aborted.
    m_timeouts.Abort = m_abort;
}

void TEscPosReceiptPrinter::Abort()
{
    m_abort->store(true);
}

QString TEscPosReceiptPrinter::Print(const QString& jobName, int pageCount, const TPageDrawer& draw)
{
    const QString what = QStringLiteral("打印机 \"%1\" ").arg(m_target.Name);
    if (!m_target.Valid())
        return QStringLiteral("%1设置无效（%2）").arg(what, m_target.Error);
    if (pageCount <= 0)
        return {};

    QList<TEscPosRaster> copies;
    // The pages are drawn before the link is opened, so slow drawing uses up none of the job's
    // time limits.
    for (int page = 0; page < pageCount; ++page)
        copies << RenderEscPosPage(draw, page, m_dots, m_dpi);
    const TEscPosOutcome outcome = SendEscPosJob(m_target, EscPosJob(copies), jobName, m_timeouts);

    using Result = TEscPosOutcome::Result;
    const QString reason = outcome.Reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(outcome.Reason);
    switch (outcome.Outcome) {
    case Result::Printed:
        return {};
    case Result::PaperOut:
        return QStringLiteral("打印机缺纸");
    case Result::CoverOpen:
        return QStringLiteral("打印机盖未关");
    case Result::NoAnswer:
        return QStringLiteral("打印机未响应，小票可能未打印");
    case Result::Aborted:
        return outcome.Reason;
    case Result::OpenFailed:
        return QStringLiteral("%1无法开始打印%2").arg(what, reason);
    case Result::WriteFailed:
    case Result::Stalled:
        break;
    }
    return QStringLiteral("%1打印失败%2").arg(what, reason);
}
