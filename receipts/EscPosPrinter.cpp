#include "EscPosPrinter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <memory>

TEscPosReceiptPrinter::TEscPosReceiptPrinter(const QString& printerName, int dpi, int dots,
                                             const TEscPosTimeouts& timeouts)
    : m_target(ParseEscPosTarget(printerName))
    , m_dpi(dpi)
    , m_dots(dots)
    , m_timeouts(timeouts)
{ }

QString TEscPosReceiptPrinter::Print(const QString& jobName, int pageCount, const TPageDrawer& draw)
{
    const QString what = QStringLiteral("打印机 \"%1\" ").arg(m_target.Name);
    if (!m_target.Valid())
        return QStringLiteral("%1设置无效（%2）").arg(what, m_target.Error);
    if (pageCount <= 0)
        return {};

    // Drawing uses fonts and QPainter, so it stays on this thread; only the bytes travel.
    QList<TEscPosRaster> copies;
    for (int page = 0; page < pageCount; ++page)
        copies << RenderEscPosPage(draw, page, m_dots, m_dpi);
    const QByteArray job = EscPosJob(copies);

    auto outcome = std::make_shared<TEscPosOutcome>();
    std::unique_ptr<QThread> worker(QThread::create([outcome, target = m_target, job, jobName, timeouts = m_timeouts] {
        *outcome = SendEscPosJob(target, job, jobName, timeouts);
    }));
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread()) {
        QEventLoop loop;
        QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        worker->start();
        loop.exec();
    } else {
        worker->start();
    }
    // The loop also ends when the application quits; the job's own time-outs bound this wait.
    worker->wait();

    using Result = TEscPosOutcome::Result;
    const QString reason = outcome->Reason.isEmpty() ? QString() : QStringLiteral("（%1）").arg(outcome->Reason);
    switch (outcome->Outcome) {
    case Result::Printed:
        return {};
    case Result::PaperOut:
        return QStringLiteral("打印机缺纸");
    case Result::CoverOpen:
        return QStringLiteral("打印机盖未关");
    case Result::OpenFailed:
        return QStringLiteral("%1无法开始打印%2").arg(what, reason);
    case Result::WriteFailed:
    case Result::Stalled:
        break;
    }
    return QStringLiteral("%1打印失败%2").arg(what, reason);
}
