#pragma once

#include "HttpPost.h"

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QString>

#include <functional>

struct TReplyResult;

// What the list and statistics panels say in the place of their rows when there are none to
// show, and the one receiver their requests report to.

// Shown while a list or statistics request runs and nothing is on screen yet.
extern const QString QueryRunningText; // "正在查询…"
// The list's dates are the wrong way round; no request is sent.
extern const QString QueryBadDatesText; // "开始日期不能晚于结束日期"
// A search by order number that the gateway answered without a trade.
extern const QString QueryNotFoundText; // "未找到该订单"
// A list by dates that the gateway answered without a trade.
extern const QString QueryNoTradesText; // "没有符合条件的交易"

// "查询失败：" and the reason a query gave nothing: no connection to the gateway ("无法连接支付
// 服务器"), no answer in time ("接收超时"), the gateway's refusal in its own words, or a reply that
// cannot be read. Empty when the reply was read whole (Transport None and Read successful).
QString QueryFailureText(TPostFailure Transport, const TReplyResult& Read);

// Receives the one notice (of Type) of one request and hands its reply and transport outcome on;
// it deletes itself after that. Deleting it earlier drops a reply still on its way, which is how
// a panel forgets a request it no longer waits for.
class QueryNoticeReceiver : public QObject
{
public:
    using Deliver = std::function<void(const QByteArray& reply, TPostFailure failure)>;
    QueryNoticeReceiver(QObject* parent, QEvent::Type type, Deliver deliver);

protected:
    bool event(QEvent* e) override;

private:
    QEvent::Type m_type;
    Deliver m_deliver;
};
