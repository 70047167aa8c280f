/*
 * Converts trade data to and from a JSON receipt record, and resets it. One table pairs JSON names
 * with fields and drives both directions, so an entry added there is written and read alike.
 */
#include "TradeData.h"

#include "JsonRead.h"
#include "JsonWriter.h"

namespace {

// The members a receipt record holds, by name.
struct Member
{
    const char* Name;
    QString TTradeData::*Field;
};
// Renaming an entry leaves that member unread in records written under the old name.
constexpr Member ReceiptMembers[] = {
    {"trade_type", &TTradeData::TradeType},
    {"total_fee", &TTradeData::TotalFee},
    {"channel_type", &TTradeData::ChannelType},
    {"fee_type", &TTradeData::FeeType},
    {"subject", &TTradeData::Subject},
    {"out_trade_no", &TTradeData::OutTradeNo},
    {"trade_no", &TTradeData::TradeNo},
    {"channel_trade_no", &TTradeData::ChannelTradeNo},
    {"orig_out_trade_no", &TTradeData::OrigOutTradeNo},
    {"refund_trade_no", &TTradeData::RefundTradeNo},
    {"begin_time", &TTradeData::BeginTime},
    {"end_time", &TTradeData::EndTime},
    {"state", &TTradeData::State},
    {"check_later_nm", &TTradeData::CheckLaterNm},
    {"service_charges", &TTradeData::ServiceCharges},
};

} // namespace

void ResetTradeData(TTradeData& d)
{
    // Built aside because the four kept members must be read from d before it is overwritten.
    TTradeData fresh;
    fresh.FeeType = QStringLiteral("CNY");
    fresh.Reprint = d.Reprint;
    fresh.CheckLaterNm = d.CheckLaterNm;
    fresh.ServiceCharges = d.ServiceCharges;
    fresh.InterestTaker = d.InterestTaker;
    d = fresh;
}

QString ReceiptRecord(const TTradeData& d)
{
    TJsonObject o;
    for (const Member& m : ReceiptMembers)
        o.Add(QString::fromLatin1(m.Name), d.*m.Field);
    return QString::fromUtf8(o.ToJson());
}

bool FromReceiptRecord(const QString& text, TTradeData& d)
{
    const std::optional<JsonRead::Json> root = JsonRead::Parse(text.toUtf8());
    if (!root || !root->is_object())
        return false;
    TTradeData read;
    // Results are ignored, so a record lacking a member still loads.
    for (const Member& m : ReceiptMembers)
        JsonRead::String(*root, m.Name, read.*m.Field);
    // Replaces d whole: fields outside the table, such as Reprint and InterestTaker, return to
    // their defaults.
    d = read;
    return true;
}
