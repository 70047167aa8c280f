/*
 * Turns finished trades and settlement totals into print jobs and follows each one until its
 * result is known. A Print call stores its data in members, resolves every field the chosen
 * templates use into the job, and hands the job to the queue's worker thread. Results come back
 * through the event loop to Finish, which emits the signals. The set of pending ids ties the two
 * ends together: an id enters on queueing and leaves in Finish or Shutdown, so a job is not
 * reported twice. Jobs hold plain pointers to the templates kept here, so the queue has to end
 * before they do.
 */
#include "PrtFrm.h"

#include "Clock.h"
#include "ReceiptTemplates.h"
#include "ReceiptValues.h"
#include "TerminationSignals.h"
#include "UserInfo.h"

const QString NoReceiptPrinter = QStringLiteral("打印小票失败：打印模块未启动");

namespace {

// Templates may spell a field in any case: Queue passes the name on as written and lowers it only
// for its own key.
bool Is(const QString& name, QLatin1String field)
{
    return name.compare(field, Qt::CaseInsensitive) == 0;
}

// The copies PrnNum asks for: merchant, customer, merchant, at most three.
QList<const TReceiptTemplate*> Copies(int prnNum, const TReceiptTemplate& merchant, const TReceiptTemplate& customer)
{
    QList<const TReceiptTemplate*> pages;
    // A count of 2 gives merchant and customer, 5 still gives three pages, and 0 or less gives an
    // empty list, which Queue turns down.
    if (prnNum > 0)
        pages << &merchant;
    if (prnNum > 1)
        pages << &customer;
    if (prnNum > 2)
        pages << &merchant;
    return pages;
}

} // namespace

TPrtForm::TPrtForm(QObject* parent)
    : QObject(parent)
    , frxReport1(SaleReceiptTemplate(false))
    , frxReport2(SaleReceiptTemplate(true))
    , frxReport3(RefundReceiptTemplate(false))
    , frxReport4(RefundReceiptTemplate(true))
    , frxReport5(SettlementTemplate())
{
    setObjectName(QStringLiteral("PrtForm"));
    // Lets a job travel as a signal argument through queued connections.
    qRegisterMetaType<TPrintJob>();
    // The worker reports here through the event loop; a report that finds this object gone is
    // dropped with it.
    m_queue = std::make_unique<TPrintQueue>([this](const TPrintJob& job, const QString& error) {
        // The lambda copies job and error, since the worker moves on before the event loop runs
        // it.
        QMetaObject::invokeMethod(
            this, [this, job, error] { Finish(job, error); }, Qt::QueuedConnection);
    });
}

TPrtForm::~TPrtForm()
{
    // Done here rather than left to member destruction, because queued jobs still point at the
    // templates in this object.
    m_queue.reset(); // aborts the job being printed and waits for the worker
}

void TPrtForm::SetPrinter(std::unique_ptr<TReceiptPrinter> printer)
{
    // Jobs already queued share ownership of the earlier printer and still print on it; null makes
    // the queue open the printer named in each job.
    m_printer = std::move(printer);
}

bool TPrtForm::Pending(quint64 id) const
{
    return m_pending.contains(id);
}

quint64 TPrtForm::Reprint(const TPrintJob& job)
{
    // The fields stay as first resolved, so the copy shows the old values; only the id is new.
    return Enqueue(job);
}

quint64 TPrtForm::Enqueue(TPrintJob job)
{
    // 0 tells the caller that nothing was queued and no signal will follow.
    if (m_shutDown || Quitting() || job.Pages.isEmpty())
        return 0;
    job.Id = ++m_lastId;
    m_pending.insert(job.Id);
    // Kept aside because the job is moved away on the next line.
    const quint64 id = job.Id;
    m_queue->Add(std::move(job));
    return id;
}

void TPrtForm::Finish(const TPrintJob& job, const QString& error)
{
    // After Shutdown has cleared the set, a report still waiting in the event loop ends here.
    if (!m_pending.remove(job.Id))
        return;
    // The id has already left the set, so Pending answers false in slots of both signals; a
    // failure is announced before the finish.
    if (!error.isEmpty())
        emit PrintFailed(job, job.FailureText(error));
    emit PrintFinished(job.Id, error);
}

QStringList TPrtForm::Shutdown(int waitMs)
{
    // Blocks the caller: with a waitMs of 3000 and a stuck printer, about 3.5 seconds, as the
    // queue grants an aborted job another 500 ms.
    m_shutDown = true;
    QStringList unprinted;
    for (const TPrintJob& job : m_queue->Stop(waitMs)) {
        // Stop also returns earlier failures. Those Finish has reported are no longer pending and
        // are skipped; one whose report is still on its way is named here.
        if (m_pending.contains(job.Id))
            unprinted << job.Describe();
    }
    m_pending.clear();
    return unprinted;
}

quint64 TPrtForm::Queue(const QString& receiptName, const QString& orderNo, const QList<const TReceiptTemplate*>& pages,
                        const TFieldLookup& lookup)
{
    if (pages.isEmpty() || m_shutDown || Quitting())
        return 0;
    TPrintJob job;
    job.ReceiptName = receiptName;
    job.OrderNo = orderNo;
    job.Pages = pages;
    // Every field the pages use, answered now: the job prints what was true when it was asked for.
    const TFieldLookup record = [&](const QString& name) {
        // Lower case matches how the printing thread looks fields up. "Amt" and "amt" share one
        // entry, so a field repeated across copies is looked up once and reads the same on each.
        const QString key = name.toLower();
        auto it = job.Fields.constFind(key);
        if (it == job.Fields.cend())
            it = job.Fields.insert(key, lookup(name));
        return *it;
    };
    for (const TReceiptTemplate* page : pages) {
        // The resolved text is dropped; the call is made only so that record sees each field name.
        for (const TReceiptBox& box : page->Boxes)
            ResolveFields(box.Text, record);
        for (const TReceiptBarcode& code : page->Barcodes)
            record(code.Field);
    }
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    // Printer and settings are fixed now, so a later change affects only jobs queued after it.
    job.Printer = m_printer;
    job.PrinterName = info.PrinterName;
    job.PrinterDpi = info.PrinterDpi;
    job.PrinterDots = info.PrinterDots;
    return Enqueue(std::move(job));
}

quint64 TPrtForm::PrintSaleReceipt(TTradeData trade, QString reprint)
{
    // Overwriting the previous trade is harmless to jobs still waiting, which carry their own
    // resolved fields.
    TradeData = std::move(trade);
    TradeData.Reprint = std::move(reprint);
    return Queue(QStringLiteral("销售小票"), TradeData.OutTradeNo,
                 Copies(GetUserInfoAndParam().PrnNum, frxReport1, frxReport2),
                 [this](const QString& name) { return frxReport1GetValue(name); });
}

quint64 TPrtForm::PrintRefundReceipt(TTradeData trade, QString reprint)
{
    TradeData = std::move(trade);
    TradeData.Reprint = std::move(reprint);
    return Queue(QStringLiteral("退款小票"), TradeData.OutTradeNo,
                 Copies(GetUserInfoAndParam().PrnNum, frxReport3, frxReport4),
                 [this](const QString& name) { return frxReport3GetValue(name); });
}

quint64 TPrtForm::PrintSettlement(qint64 aamt_, qint64 anum_, qint64 wamt_, qint64 wnum_, qint64 hamt_, qint64 hnum_,
                                  qint64 tamt_, qint64 tnum_, const QString& period)
{
    // Settlement prints a single copy whatever the positive count; with none asked for, the stored
    // figures stay untouched.
    if (GetUserInfoAndParam().PrnNum <= 0)
        return {};
    aamt = aamt_;
    anum = anum_;
    wamt = wamt_;
    wnum = wnum_;
    hamt = hamt_;
    hnum = hnum_;
    tamt = tamt_;
    tnum = tnum_;
    Period = period;
    return Queue(QStringLiteral("结算小票"), {}, {&frxReport5},
                 [this](const QString& name) { return frxReport5GetValue(name); });
}

QString TPrtForm::TradeValue(const QString& VarName, bool refund) const
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (Is(VarName, QLatin1String("title")))
        return info.PrintTitleName;
    if (Is(VarName, QLatin1String("amt")) || Is(VarName, QLatin1String("amt1")))
        return ReceiptAmountText(TradeData.TotalFee);
    if (Is(VarName, QLatin1String("transtype")))
        return ReceiptTransType(TradeData.ChannelType);
    if (Is(VarName, QLatin1String("begintime")))
        return TradeData.EndTime;
    if (Is(VarName, QLatin1String("channel")))
        return ReceiptChannelName(TradeData.ChannelType);
    if (Is(VarName, QLatin1String("tradetype")))
        return refund ? QStringLiteral("退款") : QStringLiteral("消费");
    if (Is(VarName, QLatin1String("company")))
        return info.CompanyName;
    if (Is(VarName, QLatin1String("merid")))
        return info.MerchantId;
    if (Is(VarName, QLatin1String("termid")))
        return GetTerminalMac();
    if (Is(VarName, QLatin1String("operid")))
        return info.OperatorId;
    if (Is(VarName, QLatin1String("outtransno")))
        return TradeData.OutTradeNo;
    // On a sale this name falls through to the empty text at the end, as an unknown field does.
    if (refund && Is(VarName, QLatin1String("oldouttransno")))
        return TradeData.OrigOutTradeNo;
    if (Is(VarName, QLatin1String("barcode")))
        return TradeData.TradeNo;
    if (Is(VarName, QLatin1String("reprint")))
        return TradeData.Reprint == QLatin1String("1") ? QStringLiteral("[重打印]") : QString();
    if (Is(VarName, QLatin1String("remark")))
        return TradeData.ChannelType == QLatin1String("3")
            ? InstalmentRemark(TradeData.CheckLaterNm, TradeData.ServiceCharges, TradeData.InterestTaker)
            : QString();
    return {};
}

QString TPrtForm::frxReport1GetValue(const QString& VarName) const
{
    return TradeValue(VarName, false);
}

QString TPrtForm::frxReport3GetValue(const QString& VarName) const
{
    return TradeValue(VarName, true);
}

QString TPrtForm::frxReport5GetValue(const QString& VarName) const
{
    const TUserInfoAndParam& info = GetUserInfoAndParam();
    if (Is(VarName, QLatin1String("title")))
        return info.PrintTitleName;
    // Read once, while the job is being queued, so a delayed print or a reprint shows that moment
    // and not the time of printing.
    if (Is(VarName, QLatin1String("begintime")))
        return Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (Is(VarName, QLatin1String("period")))
        return Period;
    if (Is(VarName, QLatin1String("company")))
        return info.CompanyName;
    if (Is(VarName, QLatin1String("merid")))
        return info.MerchantId;
    if (Is(VarName, QLatin1String("termid")))
        return GetTerminalMac();
    if (Is(VarName, QLatin1String("operid")))
        return info.OperatorId;
    // The flag separates sums held in fen, converted to yuan, from plain counts: an anum of 7
    // prints as "7".
    const struct
    {
        const char* name;
        qint64 value;
        bool amount;
    } figures[] = {
        {"aamt", aamt, true}, {"anum", anum, false}, {"wamt", wamt, true}, {"wnum", wnum, false},
        {"hamt", hamt, true}, {"hnum", hnum, false}, {"tamt", tamt, true}, {"tnum", tnum, false},
    };
    for (const auto& f : figures) {
        if (Is(VarName, QLatin1String(f.name)))
            return f.amount ? FenToYuanText(f.value) : QString::number(f.value);
    }
    return {};
}
