// A printer that Windows' spooler holds (escpos:winspool:NAME): the job's bytes are handed to
// its queue as they are, datatype RAW, so no driver renders them; no answer comes back.
#include "EscPosLinks.h"

#include <windows.h>
#include <winspool.h>

namespace EscPosLinks {

TEscPosOutcome SendToRawQueue(const TEscPosTarget& target, const QByteArray& job, const QString& jobName,
                              const TEscPosTimeouts& timeouts)
{
    if (Aborted(timeouts))
        return Fail(Result::Aborted, PrintAbortedText());
    std::wstring name = target.Queue.toStdWString();
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name.data(), &printer, nullptr))
        return Fail(Result::OpenFailed, QStringLiteral("找不到 Windows 打印机 %1").arg(target.Queue));
    std::wstring document = (jobName.isEmpty() ? QStringLiteral("scanpay") : jobName).toStdWString();
    std::wstring raw = L"RAW";
    DOC_INFO_1W info {};
    info.pDocName = document.data();
    info.pDatatype = raw.data();
    TEscPosOutcome outcome;
    if (StartDocPrinterW(printer, 1, reinterpret_cast<BYTE*>(&info)) == 0) {
        outcome = Fail(Result::OpenFailed, QStringLiteral("Windows 打印机 %1 拒绝了打印任务").arg(target.Queue));
    } else {
        DWORD written = 0;
        const bool sent = StartPagePrinter(printer)
            && WritePrinter(printer, const_cast<char*>(job.constData()), DWORD(job.size()), &written)
            && written == DWORD(job.size());
        EndPagePrinter(printer);
        if (!EndDocPrinter(printer) || !sent)
            outcome = Fail(Result::WriteFailed, QStringLiteral("Windows 打印机 %1 没有接收全部数据").arg(target.Queue));
    }
    ClosePrinter(printer);
    return outcome;
}

} // namespace EscPosLinks
