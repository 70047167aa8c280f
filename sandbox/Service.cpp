/*
 * Answers the sandbox's payment gateway requests. gateway() picks a handler by endpoint name,
 * parses the body, finds the merchant and checks the signature, and then calls that handler, so
 * handlers can rely on a known merchant and on an object holding only strings. Each handler checks
 * its own fields, works on the shared Store and builds the reply as ordered JSON. Malformed
 * requests and store errors answer through resultFail with a code, while most business refusals go
 * through dataFail with a message. Handlers that read or refund trades call settleDue first.
 */
#include "Service.h"

#include "ServiceReplies.h"
#include "Util.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

namespace sandbox {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

using namespace replies;

namespace {

// A missing field and one that is not a string both give empty text, so callers need a single test
// for either.
std::string member(const Json& request, const char* name)
{
    auto it = request.find(name);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Tests presence only: a field sent as "" passes, so a handler that needs a value must also test
// what member() returns.
bool hasAll(const Json& request, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        if (request.find(name) == request.end())
            return false;
    return true;
}

// A merchant's own serial number (out_trade_no, out_refund_no) as the payment channels take it:
// 1 to 32 letters, digits or underscores.
bool validSerial(const std::string& text)
{
    if (text.empty() || text.size() > 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'))
            return false;
    return true;
}

// A positive amount in fen written as plain decimal digits.
bool parseFen(const std::string& text, std::int64_t& fen)
{
    // Twelve digits at most keep the value far inside 64 bits, so strtoll cannot overflow, and
    // also small enough for a double to hold exactly when order() works out an instalment fee.
    if (!isDigits(text) || text.size() > 12)
        return false;
    fen = std::strtoll(text.c_str(), nullptr, 10);
    return fen > 0;
}

// "yyyymmdd..." to the first or last second of that day as 14 digits. A day that does not exist
// (30 February, 31 June) is refused, as a gateway that checks its dates does.
bool dayBound(const std::string& text, bool endOfDay, std::string& out)
{
    // Must come before the substr calls, which take fixed positions. Digits after the eighth are
    // accepted but dropped: "20240229101500" as an end of day becomes "20240229235959".
    if (text.size() < 8 || !isDigits(text))
        return false;
    const int year = std::atoi(text.substr(0, 4).c_str());
    const int month = std::atoi(text.substr(4, 2).c_str());
    const int day = std::atoi(text.substr(6, 2).c_str());
    static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested before it indexes Days, and the order of the || terms guarantees that.
    // For 20230229 the limit is 28 + 0, so day 29 is refused; for 20240229 it is 28 + 1.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > Days[month - 1] + (month == 2 && leap ? 1 : 0))
        return false;
    out = text.substr(0, 8) + (endOfDay ? "235959" : "000000");
    return true;
}

// Compares with the exact channel texts of the seed file. Instalments are not looked up here;
// order() asks the merchant's instalments() for them.
bool offers(const Merchant& m, const char* channelName)
{
    for (const auto& c : m.channels)
        if (c == channelName)
            return true;
    return false;
}

// One row of the queryTrades list. A trade without an end time has no end_time member at all,
// unlike the order reply, which sends it empty.
OJson tradeSummary(const Trade& t)
{
    OJson j;
    j["out_trade_no"] = t.outTradeNo;
    j["trade_no"] = t.tradeNo;
    j["begin_time"] = t.beginTime;
    if (!t.endTime.empty())
        j["end_time"] = t.endTime;
    j["channel_type"] = t.channelType;
    j["total_fee"] = t.totalFee;
    j["state"] = t.state;
    return j;
}

} // namespace

// Tells the channel from the length and the first two digits of a payment code: 1 for Alipay, 2
// for WeChat, 0 for neither. An 18-digit code starting with 28 gives 1 and one starting with 13
// gives 2, but 17 digits starting with 13 give 0. The prefix ranges do not overlap, so the order
// of the tests does not matter.
int channelOfCode(const std::string& code)
{
    if (!isDigits(code))
        return 0;
    const int prefix = (code[0] - '0') * 10 + (code.size() > 1 ? code[1] - '0' : 0);
    if (code.size() >= 16 && code.size() <= 24 && prefix >= 25 && prefix <= 30)
        return 1;
    if (code.size() == 18 && prefix >= 10 && prefix <= 15)
        return 2;
    return 0;
}

// The last two initialisers read seed_ because the parameter has been moved from by then. Members
// are initialised in the order of their declaration, so seed_ must stay declared ahead of them.
Service::Service(Seed seed, Store& store)
    : seed_(std::move(seed))
    , store_(store)
    , pendingSeconds_(seed_.pendingSeconds)
    , appVer_(seed_.appVer)
{ }

// ---------------------------------------------------------------- payment gateway

Reply Service::gateway(const std::string& endpoint, const std::string& rawQuery, const std::string& body)
{
    using Handler = Reply (Service::*)(const Merchant&, const Json&);
    // Chosen before the body is looked at, so an unknown endpoint is a 404 whatever was sent with
    // it.
    Handler handler = nullptr;
    if (endpoint == "order")
        handler = &Service::order;
    else if (endpoint == "query")
        handler = &Service::query;
    else if (endpoint == "refund")
        handler = &Service::refund;
    else if (endpoint == "queryTrades")
        handler = &Service::queryTrades;
    else if (endpoint == "tradeStatistics")
        handler = &Service::tradeStatistics;
    else
        return httpError(404, "unknown gateway request");

    // The false turns exceptions off: a body that does not parse comes back as a discarded value,
    // tested next.
    const Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return httpError(400, "the body is not a JSON object");

    // The merchant has to be known before the signature can be checked, since the digest includes
    // that merchant's key.
    auto busi = request.find("busi_id");
    if (busi == request.end() || !busi->is_string())
        return resultFail("ILLEGAL_PARAMETER");
    const Merchant* m = seed_.merchant(busi->get<std::string>());
    if (!m)
        return resultFail("UNREGISTERED_BUSI");

    // sign=S:T, S = md5(T + key + body), T in milliseconds within the allowed skew.
    const auto q = parseQuery(rawQuery);
    auto sign = q.find("sign");
    if (sign == q.end())
        return resultFail("INVALID_SIGN");
    const size_t colon = sign->second.rfind(':');
    if (colon == std::string::npos)
        return resultFail("INVALID_SIGN");
    const std::string digest = sign->second.substr(0, colon);
    const std::string stamp = sign->second.substr(colon + 1);
    // The length limit keeps both the conversion and the subtraction of the current time within 64
    // bits.
    if (!isDigits(stamp) || stamp.size() > 15)
        return resultFail("INVALID_SIGN");
    const long long skew = std::llabs(std::strtoll(stamp.c_str(), nullptr, 10) - nowMillis());
    // The digest covers the body exactly as received, not the parsed JSON, so it must not be
    // trimmed or written out again on the way here. With stamp 1700000000000, key K and body {}
    // the hashed text is "1700000000000K{}".
    if (skew > kClockSkewMillis || digest != md5Hex(stamp + m->key + body))
        return resultFail("INVALID_SIGN");

    // Numbers count as errors too: "total_fee": 100 is refused where "100" passes. This lets
    // member() treat a value that is not a string as missing.
    for (const auto& item : request.items())
        if (!item.value().is_string())
            return resultFail("ILLEGAL_PARAMETER");
    return (this->*handler)(*m, request);
}

// Runs every check before it stores anything, so a request refused up to insertTrade leaves its
// out_trade_no unused. The test code then decides the state the trade starts in.
Reply Service::order(const Merchant& m, const Json& r)
{
    if (!hasAll(r,
                {"busi_id", "operator_id", "terminal_id", "store_id", "total_fee", "channel_type", "auth_code",
                 "out_trade_no", "pay_subject", "fee_type"}))
        return resultFail("ILLEGAL_PARAMETER");
    Trade t;
    t.busiId = m.code;
    t.operatorId = member(r, "operator_id");
    t.terminalId = member(r, "terminal_id");
    t.storeId = member(r, "store_id");
    t.outTradeNo = member(r, "out_trade_no");
    t.authCode = member(r, "auth_code");
    // "0" asks for a plain payment and "3" for instalments. Which channel pays is not taken from
    // the request but read from the payment code below.
    const std::string kind = member(r, "channel_type");
    if (!validSerial(t.outTradeNo) || t.operatorId.empty() || member(r, "fee_type") != "CNY"
        || (kind != "0" && kind != "3"))
        return resultFail("ILLEGAL_PARAMETER");
    if (!parseFen(member(r, "total_fee"), t.totalFee))
        return resultFail("AMT_ERROR");

    const int channel = channelOfCode(t.authCode);
    if (channel == 0)
        return dataFail("付款码无效，请顾客刷新付款码后重新扫码");
    if (!offers(m, channel == 1 ? "支付宝" : "微信"))
        return dataFail("商户未开通该支付渠道");
    t.channelType = channel;

    if (kind == "3") {
        if (!hasAll(r, {"check_later_nm", "interest_taker"}))
            return resultFail("ILLEGAL_PARAMETER");
        t.interestTaker = member(r, "interest_taker");
        const std::string periods = member(r, "check_later_nm");
        if ((t.interestTaker != "MERCHANT" && t.interestTaker != "CUSTOMER") || !isDigits(periods)
            || periods.size() > 3)
            return resultFail("ILLEGAL_PARAMETER");
        if (!m.instalments())
            return dataFail("商户未开通花呗分期");
        if (channel != 1)
            return dataFail("花呗分期仅支持支付宝付款码");
        // Points into the list that ratesFor returns by reference. Periods are compared as text,
        // so "03" does not match a rate for "3".
        const Rate* rate = nullptr;
        for (const auto& candidate : m.ratesFor(t.interestTaker))
            if (candidate.periods == periods)
                rate = &candidate;
        if (!rate)
            return dataFail("不支持的分期期数");
        // Replaces the 1 set above; query() relies on the 3 to know that the instalment fields
        // apply.
        t.channelType = 3;
        t.checkLaterNm = std::atoi(periods.c_str());
        // The rate is a fraction of the amount, and the result is rounded to whole fen: 10050 at
        // 0.023 gives 231.15, stored as 231.
        t.serviceChargeFen = std::llround(static_cast<double>(t.totalFee) * std::strtod(rate->fee.c_str(), nullptr));
    }

    const std::int64_t now = nowSeconds();
    t.beginTime = stamp14(now);
    // The first six digits of the payment code select the outcome. Codes that channelOfCode
    // accepts have at least 16 digits, so the prefix is complete.
    const std::string range = t.authCode.substr(0, 6);
    bool refused = false;
    if (range == TestCodes::alipayPending || range == TestCodes::wechatPending) {
        t.state = 0;
        // With 20 pending seconds this is 20000 ms from now. Widening before the multiplication
        // keeps a long delay from overflowing int.
        t.settleAt = nowMillis() + std::int64_t(pendingSeconds_) * 1000;
        t.finalState = 1;
    } else if (range == TestCodes::alipayClosed || range == TestCodes::wechatClosed) {
        t.state = 0;
        t.settleAt = nowMillis() + std::int64_t(pendingSeconds_) * 1000;
        t.finalState = 6;
    } else if (range == TestCodes::alipayNeverPaid || range == TestCodes::wechatNeverPaid) {
        // Gets no settleAt or finalState, unlike the two pending cases above, so no outcome is
        // scheduled for it.
        t.state = 0;
    } else if (range == TestCodes::alipayRefused || range == TestCodes::wechatRefused) {
        // Only noted here, since the refused trade is still stored with state 6. The refusal is
        // sent after the insert, so sending the same serial again answers SERIAL_REPEAT.
        refused = true;
        t.state = 6;
        t.endTime = t.beginTime;
    } else {
        t.state = 1;
        t.endTime = t.beginTime;
    }

    // The trade numbers in the reply are not set in this function, so the reply has to be built
    // after this call.
    switch (store_.insertTrade(t)) {
    case Store::InsertResult::Duplicate:
        return resultFail("SERIAL_REPEAT");
    case Store::InsertResult::Failed:
        return resultFail("DATABASE_ERROR");
    case Store::InsertResult::Ok:
        break;
    }
    if (refused)
        return dataFail("用户余额不足，支付失败");

    OJson data;
    data["return_code"] = "SUCCESS";
    data["return_msg"] = t.state == 0 ? "等待用户付款" : "支付成功";
    data["channel_type"] = t.channelType;
    data["trade_no"] = t.tradeNo;
    data["channel_trade_no"] = t.channelTradeNo;
    data["out_trade_no"] = t.outTradeNo;
    data["total_fee"] = t.totalFee;
    data["begin_time"] = t.beginTime;
    // Always present (empty while pending), so a reader that takes end_time before state reaches the state.
    data["end_time"] = t.endTime;
    data["state"] = t.state;
    return success(data);
}

// Either number is enough to ask for a trade. The merchant's code goes into the lookup with them.
Reply Service::query(const Merchant& m, const Json& r)
{
    const std::string tradeNo = member(r, "trade_no");
    const std::string outTradeNo = member(r, "out_trade_no");
    if (tradeNo.empty() && outTradeNo.empty())
        return resultFail("ILLEGAL_PARAMETER");
    // Comes before the lookup, so that the state reported takes account of pending trades that are
    // due by now.
    store_.settleDue(nowMillis());
    auto t = store_.findTrade(m.code, tradeNo, outTradeNo);
    if (!t)
        return resultFail("CHARGE_NONEXISTENT");
    OJson data;
    data["return_code"] = "SUCCESS";
    data["return_msg"] = "OK";
    data["channel_type"] = t->channelType;
    if (t->channelType == 3) {
        data["check_later_nm"] = t->checkLaterNm;
        // Yuan as a JSON number, while total_fee stays in fen: a charge of 2700 fen is sent as
        // 27.0.
        data["service_charges"] = static_cast<double>(t->serviceChargeFen) / 100.0;
        data["interest_taker"] = t->interestTaker;
    }
    data["total_fee"] = t->totalFee;
    data["state"] = t->state;
    data["trade_no"] = t->tradeNo;
    data["out_trade_no"] = t->outTradeNo;
    data["channel_trade_no"] = t->channelTradeNo;
    data["begin_time"] = t->beginTime;
    if (t->state != 0 && !t->endTime.empty())
        data["end_time"] = t->endTime;
    data["refund_fee"] = t->refundedFee;
    return success(data);
}

// Checks only the form of the request; whether the trade exists, may be refunded and has enough
// left is the store's answer, mapped to a reply below.
Reply Service::refund(const Merchant& m, const Json& r)
{
    if (!hasAll(r,
                {"busi_id", "operator_id", "out_refund_no", "refund_fee", "terminal_id", "trade_no", "refund_subject",
                 "fee_type"}))
        return resultFail("ILLEGAL_PARAMETER");
    const std::string outRefundNo = member(r, "out_refund_no");
    const std::string tradeKey = member(r, "trade_no");
    if (!validSerial(outRefundNo) || tradeKey.empty() || member(r, "fee_type") != "CNY")
        return resultFail("ILLEGAL_PARAMETER");
    std::int64_t fee = 0;
    if (!parseFen(member(r, "refund_fee"), fee))
        return resultFail("AMT_ERROR");
    store_.settleDue(nowMillis());
    Trade t;
    Refund done;
    // Fills t and done, which are read only after Ok. An amount that is too large gets the same
    // AMT_ERROR as one that cannot be parsed.
    switch (store_.refund(m.code, tradeKey, outRefundNo, member(r, "operator_id"), fee, t, done)) {
    case Store::RefundResult::NoTrade:
        return resultFail("CHARGE_NONEXISTENT");
    case Store::RefundResult::Duplicate:
        return resultFail("SERIAL_REPEAT");
    case Store::RefundResult::TooMuch:
        return resultFail("AMT_ERROR");
    case Store::RefundResult::BadState:
        return dataFail("该交易当前状态不能退款");
    case Store::RefundResult::Failed:
        return resultFail("DATABASE_ERROR");
    case Store::RefundResult::Ok:
        break;
    }
    OJson data;
    data["return_code"] = "SUCCESS";
    data["return_msg"] = "退款成功";
    data["refund_no"] = done.refundNo;
    data["out_refund_no"] = done.outRefundNo;
    data["out_trade_no"] = t.outTradeNo;
    data["trade_no"] = t.tradeNo;
    data["refund_fee"] = done.refundFee;
    data["total_fee"] = t.totalFee;
    data["state"] = t.state;
    // Both times belong to the refund, whereas total_fee and state above describe the trade.
    data["begin_time"] = done.beginTime;
    data["end_time"] = done.endTime;
    return success(data);
}

// Searches in one of two ways: by out_trade_no alone, or by days, state and channel. Paging is
// required in both.
Reply Service::queryTrades(const Merchant& m, const Json& r)
{
    if (!hasAll(r, {"pageNum", "pageSize", "busi_id", "operator_id"}))
        return resultFail("ILLEGAL_PARAMETER");
    TradeFilter f;
    f.busiId = m.code;
    f.operatorId = member(r, "operator_id");
    const std::string pageNum = member(r, "pageNum");
    const std::string pageSize = member(r, "pageSize");
    // The length limits keep atoi within int; the ranges are checked after conversion.
    if (!isDigits(pageNum) || !isDigits(pageSize) || pageNum.size() > 6 || pageSize.size() > 4)
        return resultFail("ILLEGAL_PARAMETER");
    f.pageNum = std::atoi(pageNum.c_str());
    f.pageSize = std::atoi(pageSize.c_str());
    if (f.pageNum < 1 || f.pageSize < 1 || f.pageSize > 1000)
        return resultFail("ILLEGAL_PARAMETER");

    // The mere presence of out_trade_no selects this way, so an empty one is an error and not a
    // search by date. Dates, state and channel are then not read, even if sent.
    if (r.contains("out_trade_no")) {
        f.outTradeNo = member(r, "out_trade_no");
        if (f.outTradeNo.empty())
            return resultFail("ILLEGAL_PARAMETER");
    } else {
        if (!hasAll(r, {"beginDate", "endDate", "state", "channel_type"}))
            return resultFail("ILLEGAL_PARAMETER");
        const std::string state = member(r, "state");
        const std::string channel = member(r, "channel_type");
        if (!dayBound(member(r, "beginDate"), false, f.fromStamp) || !dayBound(member(r, "endDate"), true, f.toStamp)
            || !isDigits(state) || state.size() > 2
            || (channel != "0" && channel != "1" && channel != "2" && channel != "3"))
            return resultFail("ILLEGAL_PARAMETER");
        // Relies on the test above having left a single digit from 0 to 3.
        f.channelType = channel[0] - '0';
        const int wanted = std::atoi(state.c_str());
        // Received trades include those partly refunded: their remainder can still be refunded.
        f.states = wanted == 1 ? std::vector<int> {1, 4} : std::vector<int> {wanted};
    }
    store_.settleDue(nowMillis());
    std::int64_t total = 0;
    const auto trades = store_.listTrades(f, total);
    OJson list = OJson::array();
    for (const auto& t : trades)
        list.push_back(tradeSummary(t));
    OJson data;
    // The total that listTrades reports through its second argument, not the length of the list
    // sent.
    data["count"] = total;
    data["pageNum"] = f.pageNum;
    data["pageSize"] = f.pageSize;
    data["list"] = list;
    return success(data);
}

Reply Service::tradeStatistics(const Merchant& m, const Json& r)
{
    if (!hasAll(r, {"busi_id", "beginDate", "endDate", "channel_type", "operator_id"}))
        return resultFail("ILLEGAL_PARAMETER");
    std::string from, to;
    if (!dayBound(member(r, "beginDate"), false, from) || !dayBound(member(r, "endDate"), true, to))
        return resultFail("ILLEGAL_PARAMETER");
    store_.settleDue(nowMillis());
    // Made an array from the start, so a period without trades answers [] and not null.
    OJson data = OJson::array();
    // Each inner brace pair starts with a string, which makes the JSON library build an object
    // with four members for every row.
    for (const auto& s : store_.statistics(m.code, member(r, "operator_id"), from, to))
        data.push_back({{"date", s.day}, {"channel_type", s.channelType}, {"num", s.num}, {"amount", s.amount}});
    return success(data);
}

} // namespace sandbox
