#include "GatewayApi.h"

#include "Clock.h"
#include "Codes.h"
#include "JsonRead.h"
#include "UserInfo.h"

#include <cmath>

using JsonRead::Json;

namespace {

// Midnight of the given day as 14 digits, for example 5 March 2024 gives "20240305000000". An
// invalid QDate formats to empty text and would leave only the zeros, so callers need a valid day.
QString DateStamp(const QDate& Day)
{
    return Day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("000000");
}

// How a reader treats the envelope of its reply.
struct EnvelopeRules
{
    // With this set, a reply such as "Bad gateway" gives Timeout; without it the same text fails
    // to parse and gives NoObject.
    bool noBraceIsTimeout = false; // a non-empty reply without "{" counts as a time-out
    bool readResultMsg = true; // a result failure without a readable result.return_msg is unreadable
    bool readDataCode = true; // data.return_code decides the business outcome
    bool readDataMsg = true; // a data failure without a readable data.return_msg is unreadable
    // An array has no named members, so a reader that sets this must also turn readDataCode off.
    bool dataIsArray = false;
};

// Also builds the successful result: Fail(Success) is simply a result with empty Member and
// ReturnMsg.
TReplyResult Fail(TReplyResult::Status Code, const QString& Member = {}, const QString& Msg = {})
{
    TReplyResult r;
    r.Code = Code;
    r.Member = Member;
    r.ReturnMsg = Msg;
    return r;
}

// Reads result and data of a reply. On Success, Data points at the data member inside Root.
TReplyResult ReadEnvelope(const QByteArray& Reply, const EnvelopeRules& Rules, std::optional<Json>& Root,
                          const Json*& Data)
{
    // Stays null on every failure up to and including a missing data member. A failed
    // data.return_code leaves it set, so the status decides whether it may be used, not the
    // pointer.
    Data = nullptr;
    if (Reply.isEmpty() || (Rules.noBraceIsTimeout && !Reply.contains('{')))
        return Fail(TReplyResult::Timeout);
    // The parsed tree is stored in the caller's Root because result and Data point into it; a
    // local tree would leave Data dangling on return.
    Root = JsonRead::Parse(Reply);
    if (!Root || !Root->is_object())
        return Fail(TReplyResult::NoObject);

    const Json* result = JsonRead::Object(*Root, "result");
    if (!result)
        return Fail(TReplyResult::Unreadable, QStringLiteral("result"));
    QString code;
    if (!JsonRead::String(*result, "return_code", code))
        return Fail(TReplyResult::Unreadable, QStringLiteral("result.return_code"));
    if (code != QLatin1String("SUCCESS")) {
        // Kept wherever it can be read, so a list can say why it is empty.
        QString msg;
        // The message is read before the rule is looked at, so a reader that tolerates a missing
        // one still passes on a message that is there. Without a message, such a reader reports
        // ResultFailed with empty text, a strict one Unreadable at "result.return_msg".
        if (!JsonRead::String(*result, "return_msg", msg) && Rules.readResultMsg)
            return Fail(TReplyResult::Unreadable, QStringLiteral("result.return_msg"));
        return Fail(TReplyResult::ResultFailed, {}, msg);
    }

    Data = Rules.dataIsArray ? JsonRead::Array(*Root, "data") : JsonRead::Object(*Root, "data");
    if (!Data)
        return Fail(TReplyResult::Unreadable, QStringLiteral("data"));
    if (Rules.readDataCode) {
        if (!JsonRead::String(*Data, "return_code", code))
            return Fail(TReplyResult::Unreadable, QStringLiteral("data.return_code"));
        if (code != QLatin1String("SUCCESS")) {
            // Kept wherever it can be read, so a caller can tell a gateway fault from a refusal.
            QString msg;
            if (!JsonRead::String(*Data, "return_msg", msg) && Rules.readDataMsg)
                return Fail(TReplyResult::Unreadable, QStringLiteral("data.return_msg"));
            return Fail(TReplyResult::DataFailed, {}, msg);
        }
    }
    return Fail(TReplyResult::Success);
}

// A reply whose envelope has been read: Result says how, and on success Data points at its "data"
// member inside Root. Every reply reader starts with one.
struct Envelope
{
    // Result's initialiser fills Root and Data, so both must be declared before it. Members are
    // initialised in declaration order; with Result first, the defaults of Root and Data would
    // afterwards wipe what ReadEnvelope had stored.
    Envelope(const QByteArray& Reply, const EnvelopeRules& Rules)
        : Result(ReadEnvelope(Reply, Rules, Root, Data))
    { }
    // A copy's Data would still point into the Root of the original, so copying is ruled out.
    Envelope(const Envelope&) = delete;
    Envelope& operator=(const Envelope&) = delete;

    bool Ok() const { return Result.Ok(); }

    std::optional<Json> Root;
    const Json* Data = nullptr;
    TReplyResult Result;
};

// Reads members of one object in order into their destinations; the first one missing or of
// another type stops the reading, and the members before it stay stored.
class MemberReader
{
public:
    // Keeps a reference to Obj, so the Envelope owning the tree must outlive the reader.
    MemberReader(const Json& Obj, const QString& Path)
        : m_obj(Obj)
        , m_path(Path)
    { }

    // The reader itself does not stop after a failure; callers get that by chaining the calls with
    // && or ||, whose short-circuit skips the rest.
    bool Str(const char* Name, QString& Out) { return Check(Name, JsonRead::String(m_obj, Name, Out)); }
    bool Int(const char* Name, QString& Out) { return Check(Name, JsonRead::Integer(m_obj, Name, Out)); }
    bool Num(const char* Name, QString& Out) { return Check(Name, JsonRead::Number(m_obj, Name, Out)); }
    bool Stamp(const char* Name, QString& Out)
    {
        // Read into a local first, so Out keeps its old value when the member cannot be read.
        QString raw;
        if (!Str(Name, raw))
            return false;
        Out = ReplyStamp14(raw);
        return true;
    }
    bool Has(const char* Name) const { return m_obj.is_object() && m_obj.contains(Name); }
    TReplyResult Result() const
    {
        return m_failed.isEmpty() ? Fail(TReplyResult::Success) : Fail(TReplyResult::Unreadable, m_failed);
    }

private:
    bool Check(const char* Name, bool Ok)
    {
        // Only the first failure is recorded, so Member names the place where reading broke even
        // if further members are tried afterwards.
        if (!Ok && m_failed.isEmpty())
            m_failed = m_path + QLatin1Char('.') + QLatin1String(Name);
        return Ok;
    }
    const Json& m_obj;
    QString m_path;
    QString m_failed;
};

} // namespace

// Rounding matters because most decimal amounts have no exact double: 0.29 * 100.0 comes out just
// below 29, and cutting off the fraction would charge 28 fen instead of 29.
QString YuanToFen(double Yuan)
{
    return QString::number(qint64(std::llround(Yuan * 100.0)));
}

TSignedRequest BuildOrderRequest(const TTradeData& d, int PlanIndex, bool MerchantSubsidy)
{
    const TUserInfoAndParam& u = GetUserInfoAndParam();
    TJsonObject o;
    o.Add(QStringLiteral("busi_id"), u.MerchantId);
    o.Add(QStringLiteral("operator_id"), u.OperatorId);
    o.Add(QStringLiteral("terminal_id"), u.TerminalId);
    o.Add(QStringLiteral("store_id"), u.StoreId);
    // The range check also guards the table accesses below. PlanIndex -1, or one equal to
    // RateSlots, ends in the else branch with channel_type "0" and no plan members.
    o.Add(QStringLiteral("total_fee"), d.TotalFee);
    // The index comes from the window's radio buttons; one outside the tables means no plan.
    if (u.InstalmentEnabled && PlanIndex >= 0 && PlanIndex < TUserInfoAndParam::RateSlots) {
        o.Add(QStringLiteral("channel_type"), QStringLiteral("3"));
        if (MerchantSubsidy) {
            o.Add(QStringLiteral("check_later_nm"), u.MerchantRates[PlanIndex].Key);
            o.Add(QStringLiteral("interest_taker"), QStringLiteral("MERCHANT"));
        } else {
            o.Add(QStringLiteral("check_later_nm"), u.CustomerRates[PlanIndex].Key);
            o.Add(QStringLiteral("interest_taker"), QStringLiteral("CUSTOMER"));
        }
    } else {
        o.Add(QStringLiteral("channel_type"), QStringLiteral("0"));
    }
    o.Add(QStringLiteral("auth_code"), d.AuthCode);
    o.Add(QStringLiteral("out_trade_no"), d.OutTradeNo);
    o.Add(QStringLiteral("pay_subject"), d.Subject);
    o.Add(QStringLiteral("fee_type"), d.FeeType);
    return SignRequest(QStringLiteral("order"), o);
}

// FromList and Reconcile produce the same request; they differ in how the reply is read
// afterwards.
TSignedRequest BuildQueryRequest(TQueryForm Form, const TTradeData& d)
{
    TJsonObject o;
    o.Add(QStringLiteral("busi_id"), GetUserInfoAndParam().MerchantId);
    if (Form == TQueryForm::ByRefundCode) {
        o.Add(QStringLiteral("trade_no"), d.RefundTradeNo);
        o.Add(QStringLiteral("out_trade_no"), d.RefundTradeNo);
    } else {
        o.Add(QStringLiteral("out_trade_no"), d.OrigOutTradeNo);
    }
    return SignRequest(QStringLiteral("query"), o);
}

// OutTradeNo is here the number of the refund itself, while RefundTradeNo names the trade to be
// refunded, so both must be set before the call.
TSignedRequest BuildRefundRequest(const TTradeData& d)
{
    const TUserInfoAndParam& u = GetUserInfoAndParam();
    TJsonObject o;
    o.Add(QStringLiteral("busi_id"), u.MerchantId);
    o.Add(QStringLiteral("operator_id"), u.OperatorId);
    o.Add(QStringLiteral("out_refund_no"), d.OutTradeNo);
    o.Add(QStringLiteral("refund_fee"), d.TotalFee);
    o.Add(QStringLiteral("terminal_id"), u.TerminalId);
    o.Add(QStringLiteral("trade_no"), d.RefundTradeNo);
    o.Add(QStringLiteral("refund_subject"), d.Subject);
    o.Add(QStringLiteral("fee_type"), d.FeeType);
    return SignRequest(QStringLiteral("refund"), o);
}

// Members shared by both queryTrades forms. A page below 1 is sent as page 1, and operator_id
// carries UserID here, whereas order and refund send OperatorId.
static TJsonObject QueryTradesHead(int PageNum)
{
    const TUserInfoAndParam& u = GetUserInfoAndParam();
    TJsonObject o;
    o.Add(QStringLiteral("pageNum"), QString::number(PageNum < 1 ? 1 : PageNum));
    o.Add(QStringLiteral("pageSize"), QString::number(QueryTradesPageSize));
    o.Add(QStringLiteral("busi_id"), u.MerchantId);
    o.Add(QStringLiteral("operator_id"), u.UserID);
    return o;
}

TSignedRequest BuildQueryTradesByDate(const QDate& Begin, const QDate& End, const QString& State,
                                      const QString& Channel, int PageNum)
{
    TJsonObject o = QueryTradesHead(PageNum);
    o.Add(QStringLiteral("beginDate"), DateStamp(Begin));
    o.Add(QStringLiteral("endDate"), DateStamp(End));
    o.Add(QStringLiteral("state"), State);
    o.Add(QStringLiteral("channel_type"), Channel);
    return SignRequest(QStringLiteral("queryTrades"), o);
}

QPair<QString, QString> StatPeriodDates(TStatPeriod Period, const QDate& Today)
{
    switch (Period) {
    case TStatPeriod::Today:
        return {DateStamp(Today), DateStamp(Today)};
    case TStatPeriod::Yesterday: {
        const QDate y = Today.addDays(-1);
        return {DateStamp(y), DateStamp(y)};
    }
    case TStatPeriod::ThisMonth:
        return {Today.toString(QStringLiteral("yyyyMM")) + QStringLiteral("01000000"), DateStamp(Today)};
    // Starting from day 1 keeps the month step free of day clipping and crosses the year
    // correctly: 10 January 2024 gives 1 December 2023, then 30 days more, so "20231201000000" to
    // "20231231000000".
    case TStatPeriod::LastMonth: {
        // From the first to the real last day of the previous month: a gateway that checks its
        // dates refuses a day 31 in a month that has none.
        const QDate first = QDate(Today.year(), Today.month(), 1).addMonths(-1);
        return {DateStamp(first), DateStamp(first.addDays(first.daysInMonth() - 1))};
    }
    }
    // Reached only by a value outside the enumerators, for instance one cast from a button index;
    // it is treated as today.
    return {DateStamp(Today), DateStamp(Today)};
}

TSignedRequest BuildTradeStatistics(TStatPeriod Period)
{
    const TUserInfoAndParam& u = GetUserInfoAndParam();
    // The clock is read once, so both dates belong to the same day even when the call runs across
    // midnight.
    const auto [begin, end] = StatPeriodDates(Period, Clock::Now().date());
    TJsonObject o;
    o.Add(QStringLiteral("busi_id"), u.MerchantId);
    o.Add(QStringLiteral("beginDate"), begin);
    o.Add(QStringLiteral("endDate"), end);
    o.Add(QStringLiteral("channel_type"), QStringLiteral("1"));
    o.Add(QStringLiteral("operator_id"), u.UserID);
    return SignRequest(QStringLiteral("tradeStatistics"), o);
}

TReplyResult ReadOrderReply(const QByteArray& Reply, TTradeData& d)
{
    const Envelope e(Reply, {.noBraceIsTimeout = true});
    if (!e.Ok())
        return e.Result;
    const Json* data = e.Data;
    MemberReader m(*data, QStringLiteral("data"));
    const bool whole = m.Int("channel_type", d.ChannelType) && m.Str("trade_no", d.TradeNo)
        && m.Str("channel_trade_no", d.ChannelTradeNo) && m.Stamp("begin_time", d.BeginTime)
        && m.Stamp("end_time", d.EndTime) && m.Int("state", d.State);
    // The chain above stops at its first failure and may never get to state. If trade_no is
    // missing, state is still fetched here; if state itself is unreadable, it is emptied so that a
    // value from before the call cannot pass for the gateway's answer.
    if (!whole && !JsonRead::Integer(*data, "state", d.State))
        d.State.clear();
    TReplyResult r = m.Result();
    // Set even when the result is Unreadable, which lets the caller tell an accepted order with a
    // damaged reply from one that failed. The early return above leaves it false.
    r.Answered = true;
    return r;
}

TReplyResult ReadQueryReply(const QByteArray& Reply, TQueryForm Form, TTradeData& d)
{
    const Envelope e(Reply, {.noBraceIsTimeout = true});
    if (!e.Ok())
        return e.Result;
    const Json* data = e.Data;
    MemberReader m(*data, QStringLiteral("data"));
    if (!m.Int("channel_type", d.ChannelType))
        return m.Result();
    if (d.ChannelType == QLatin1String("3")) {
        if (!m.Int("check_later_nm", d.CheckLaterNm) || !m.Num("service_charges", d.ServiceCharges))
            return m.Result();
        // Who bears the charge, where the gateway says so; the receipt then names it.
        QString taker;
        d.InterestTaker.clear();
        if (JsonRead::String(*data, "interest_taker", taker)
            && (taker == QLatin1String("MERCHANT") || taker == QLatin1String("CUSTOMER")))
            d.InterestTaker = taker;
    } else {
        d.CheckLaterNm.clear();
        d.ServiceCharges.clear();
        d.InterestTaker.clear();
    }
    if (!m.Int("total_fee", d.TotalFee) || !m.Int("state", d.State) || !m.Str("trade_no", d.TradeNo))
        return m.Result();
    if (Form == TQueryForm::FromList)
        d.RefundTradeNo = d.TradeNo;
    if (!m.Str("out_trade_no", d.OutTradeNo) || !m.Stamp("begin_time", d.BeginTime))
        return m.Result();
    if (Form == TQueryForm::FromList && !m.Has("end_time"))
        d.EndTime.clear();
    else
        m.Stamp("end_time", d.EndTime);
    return m.Result();
}

TReplyResult ReadReconcileReply(const QByteArray& Reply, TTradeData& Found)
{
    const Envelope e(Reply, {});
    if (!e.Ok())
        return e.Result;
    const Json* data = e.Data;
    MemberReader m(*data, QStringLiteral("data"));
    m.Int("state", Found.State) && m.Str("out_trade_no", Found.OutTradeNo) && m.Int("total_fee", Found.TotalFee);
    return m.Result();
}

const QString TradeMismatchText = QStringLiteral("网关查到的交易与本笔不符");

bool IsTradeOf(const TTradeData& Found, const QString& OutTradeNo, qint64 TotalFen)
{
    bool ok = false;
    const qint64 fen = Found.TotalFee.toLongLong(&ok);
    return ok && fen == TotalFen && !OutTradeNo.isEmpty() && Found.OutTradeNo == OutTradeNo;
}

TReplyResult ReadRefundReply(const QByteArray& Reply, TTradeData& d)
{
    const Envelope e(Reply, {.noBraceIsTimeout = true, .readDataMsg = false});
    if (!e.Ok())
        return e.Result;
    const Json* data = e.Data;
    MemberReader m(*data, QStringLiteral("data"));
    // The value of the chain is dropped on purpose; it only stops at the first failure, which
    // m.Result() then reports.
    m.Str("refund_no", d.TradeNo) && m.Str("out_trade_no", d.OrigOutTradeNo) && m.Stamp("begin_time", d.BeginTime)
        && m.Stamp("end_time", d.EndTime);
    return m.Result();
}

TReplyResult ReadQueryTradesReply(const QByteArray& Reply, QList<TTradeLine>& Lines)
{
    Lines.clear();
    const Envelope e(Reply, {.readResultMsg = false, .readDataCode = false});
    if (!e.Ok())
        return e.Result;
    const Json* data = e.Data;
    QString count;
    if (!MemberReader(*data, QStringLiteral("data")).Int("count", count))
        return Fail(TReplyResult::Unreadable, QStringLiteral("data.count"));
    if (count.toLongLong() <= 0)
        return e.Result;
    const Json* list = JsonRead::Array(*data, "list");
    if (!list)
        return Fail(TReplyResult::Unreadable, QStringLiteral("data.list"));
    for (size_t i = 0; i < list->size(); ++i) {
        MemberReader m((*list)[i], QStringLiteral("data.list[%1]").arg(i));
        TTradeLine line;
        if (!m.Str("out_trade_no", line.OutTradeNo) || !m.Stamp("begin_time", line.BeginTime)
            || !m.Int("channel_type", line.ChannelType) || !m.Int("total_fee", line.TotalFee))
            return m.Result();
        Lines.append(line);
    }
    return e.Result;
}

TReplyResult ReadTradeStatisticsReply(const QByteArray& Reply, QList<TStatLine>& Lines)
{
    Lines.clear();
    const Envelope e(Reply, {.readResultMsg = false, .readDataCode = false, .dataIsArray = true});
    if (!e.Ok())
        return e.Result;
    const Json* data = e.Data;
    // An empty array is a success with no lines.
    for (size_t i = 0; i < data->size(); ++i) {
        MemberReader m((*data)[i], QStringLiteral("data[%1]").arg(i));
        TStatLine line;
        if (!m.Str("date", line.Date) || !m.Int("channel_type", line.ChannelType) || !m.Int("num", line.Num)
            || !m.Int("amount", line.Amount))
            return m.Result();
        Lines.append(line);
    }
    return e.Result;
}

// The comparison is exact and case-sensitive: "IO_EXCEPTION" matches, but "io_exception", a code
// followed by further text, or an empty message does not and so counts as a refusal.
bool IsGatewayFault(const QString& ReturnMsg)
{
    static const char* const faults[] = {"DATABASE_ERROR", "EXCEPTION",    "SERVICE_UNAVAILABLE",
                                         "HTTP_EXCEPTION", "IO_EXCEPTION", "CREATE_SECURITY_CONNECTION_ERROR",
                                         "SERIAL_REPEAT"};
    for (const char* f : faults) {
        if (ReturnMsg == QLatin1String(f))
            return true;
    }
    return false;
}
