#pragma once

#include "Signing.h"
#include "TradeData.h"

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

// The payment gateway: request builders (signed, every member a JSON string) and reply readers
// (every member read with one fixed JSON type). Builders read MerchantId, OperatorId, UserID,
// TerminalId, StoreId, the rate tables, GatewayHost and BusiKey from the settings store, so they
// run on the UI thread. The sender sets the TTradeData members the request uses first.

constexpr int ReconcileTimeoutSeconds = 15;

// Amount typed in yuan to integer fen text, rounded to the nearest fen ("12.34" -> "1234").
QString YuanToFen(double Yuan);

// order: PlanIndex < 0 means no instalment plan; with InstalmentEnabled and a plan, channel_type
// "3" with check_later_nm (Key of entry PlanIndex of MerchantRates when MerchantSubsidy, else of
// CustomerRates) and interest_taker ("MERCHANT"/"CUSTOMER"); otherwise channel_type "0".
TSignedRequest BuildOrderRequest(const TTradeData& d, int PlanIndex, bool MerchantSubsidy);

// The three forms of query.
enum class TQueryForm {
    ByRefundCode, // busi_id, trade_no := RefundTradeNo, out_trade_no := RefundTradeNo (worker)
    FromList, // busi_id, out_trade_no := OrigOutTradeNo (worker)
    Reconcile // busi_id, out_trade_no := OrigOutTradeNo (detail window, synchronous)
};
TSignedRequest BuildQueryRequest(TQueryForm Form, const TTradeData& d);

// refund: out_refund_no := OutTradeNo, refund_fee := TotalFee, trade_no := RefundTradeNo.
TSignedRequest BuildRefundRequest(const TTradeData& d);

// queryTrades, page PageNum (1 for the first) of QueryTradesPageSize trades. State: "1", "0", "3"
// or "5"; Channel: "0" all, "1", "2", "3".
constexpr int QueryTradesPageSize = 100;
TSignedRequest BuildQueryTradesByDate(const QDate& Begin, const QDate& End, const QString& State,
                                      const QString& Channel, int PageNum = 1);

// tradeStatistics periods (the radio buttons' order).
enum class TStatPeriod { Today = 0, Yesterday = 1, ThisMonth = 2, LastMonth = 3 };

// beginDate and endDate ("yyyymmdd000000") of a period as seen on the day Today. Last month
// always ends on day 31, whatever the month's length.
QPair<QString, QString> StatPeriodDates(TStatPeriod Period, const QDate& Today);

// tradeStatistics for the period around Clock::Now().
TSignedRequest BuildTradeStatistics(TStatPeriod Period);

// Outcome of reading a gateway reply.
struct TReplyResult
{
    enum Status {
        Success, // everything the reader reads was read
        Timeout, // empty reply (and, for order/query/refund, a reply without any "{")
        NoObject, // not JSON, or JSON but not an object
        ResultFailed, // result.return_code is not "SUCCESS"; ReturnMsg is result.return_msg
        DataFailed, // data.return_code is not "SUCCESS"; ReturnMsg is data.return_msg (if read)
        Unreadable // member Member missing or of another JSON type; members before it are kept
    };
    Status Code = NoObject;
    QString ReturnMsg;
    QString Member; // the path at which reading failed, e.g. "data.state"
    bool Ok() const { return Code == Success; }
    // The order reader only: both return codes said SUCCESS, so the reply speaks of a trade
    // that exists, even where a member of its data could not be read.
    bool Answered = false;
};

// A failure code of a refund's reply that says the gateway broke (a database, a service, a
// connection, a serial number it took twice), not that the refund was refused: money may have
// moved all the same, so the outcome is left to be settled. Every other code, and free text, is a
// refusal. (An order's failure codes are read by the payment's settling rules.)
bool IsGatewayFault(const QString& ReturnMsg);

// order reply into d: ChannelType, TradeNo, ChannelTradeNo, BeginTime, EndTime, State. State is
// read on its own as well, so a reply missing an earlier member still tells it (empty when it
// cannot be read); Answered tells whether both return codes said SUCCESS.
TReplyResult ReadOrderReply(const QByteArray& Reply, TTradeData& d);

// query reply of the worker forms into d (channel_type, check_later_nm and service_charges for
// channel 3, total_fee, state, trade_no, out_trade_no, begin_time, end_time). The list form also
// copies trade_no into RefundTradeNo and tolerates a missing end_time (EndTime emptied).
TReplyResult ReadQueryReply(const QByteArray& Reply, TQueryForm Form, TTradeData& d);

// Reconciliation reply into Found: data.state, then the out_trade_no and total_fee that tell
// whose trade it is (integer texts for the numbers).
TReplyResult ReadReconcileReply(const QByteArray& Reply, TTradeData& Found);

// A queried trade is a sale's own only when it carries the sale's order number and its amount in
// fen: a trade of another till or of another amount under that number tells nothing of the sale.
// Found holds what a reply gave (OutTradeNo, TotalFee); a member it lacked is empty.
bool IsTradeOf(const TTradeData& Found, const QString& OutTradeNo, qint64 TotalFen);
// What the terminal says of such a trade, before its own advice.
extern const QString TradeMismatchText;

// refund reply into d: TradeNo (refund_no), OrigOutTradeNo, BeginTime, EndTime. data.return_msg
// is not read. The dialog sets State itself.
TReplyResult ReadRefundReply(const QByteArray& Reply, TTradeData& d);

// One line of a queryTrades reply.
struct TTradeLine
{
    QString OutTradeNo;
    QString BeginTime; // "yyyy-mm-dd hh:nn:ss", from the "yyyymmddhhnnss" sent
    QString ChannelType;
    QString TotalFee; // fen
};

// queryTrades reply: the list is read only when data.count is above 0.
TReplyResult ReadQueryTradesReply(const QByteArray& Reply, QList<TTradeLine>& Lines);

// One line of a tradeStatistics reply (data is an array).
struct TStatLine
{
    QString Date;
    QString ChannelType;
    QString Num;
    QString Amount; // fen
};
TReplyResult ReadTradeStatisticsReply(const QByteArray& Reply, QList<TStatLine>& Lines);
