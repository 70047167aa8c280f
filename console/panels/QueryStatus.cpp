/*
 * Turns the outcome of a query into the line shown to the cashier, and carries that outcome from
 * the request's notice event to a callback. The receiver unpacks the reply bytes and the transport
 * failure from the event; QueryFailureText takes such a failure along with the result of reading
 * the reply.
 */
#include "QueryStatus.h"

#include "Codes.h"
#include "GatewayApi.h"
#include "TradeThread.h"

const QString QueryRunningText = QStringLiteral("正在查询…");
const QString QueryBadDatesText = QStringLiteral("开始日期不能晚于结束日期");
const QString QueryNotFoundText = QStringLiteral("未找到该订单");
const QString QueryNoTradesText = QStringLiteral("没有符合条件的交易");

QString QueryFailureText(TPostFailure Transport, const TReplyResult& Read)
{
    QString reason;
    switch (Transport) {
    case TPostFailure::None:
        break;
    case TPostFailure::NoConnection:
        reason = QStringLiteral("无法连接支付服务器");
        break;
    case TPostFailure::Timeout:
        reason = QStringLiteral("接收超时");
        break;
    case TPostFailure::Dropped:
        reason = QStringLiteral("连接中断，支付服务器未应答");
        break;
    case TPostFailure::HttpStatus:
        reason = QStringLiteral("支付服务器出错");
        break;
    case TPostFailure::Tls:
        reason = QStringLiteral("无法建立安全连接");
        break;
    case TPostFailure::Refused:
        reason = QStringLiteral("请求未发送");
        break;
    case TPostFailure::Setup:
        reason = QStringLiteral("本机 libcurl 版本过旧，请求未发送");
        break;
    case TPostFailure::Other:
        reason = QStringLiteral("网络错误");
        break;
    }
    // The transport's reason wins: with HttpStatus, whatever Read holds is ignored. Read counts
    // only for None, the one case that leaves the reason empty.
    if (reason.isEmpty()) {
        switch (Read.Code) {
        case TReplyResult::Success:
            // Returns before the prefix is added, so an empty string means success.
            return {};
        case TReplyResult::Timeout:
            reason = QStringLiteral("接收超时");
            break;
        case TReplyResult::ResultFailed:
        case TReplyResult::DataFailed:
            reason
                = Read.ReturnMsg.isEmpty() ? QStringLiteral("支付服务器拒绝查询") : ErrorTextWithCode(Read.ReturnMsg);
            break;
        case TReplyResult::NoObject:
        case TReplyResult::Unreadable:
            reason = QStringLiteral("应答无法识别");
            break;
        }
    }
    return QStringLiteral("查询失败：") + reason;
}

QueryNoticeReceiver::QueryNoticeReceiver(QObject* parent, QEvent::Type type, Deliver deliver)
    : QObject(parent)
    , m_type(type)
    , m_deliver(std::move(deliver))
{ }

bool QueryNoticeReceiver::event(QEvent* e)
{
    if (e->type() != m_type)
        return QObject::event(e);
    const QByteArray reply = NoticeReply(e);
    const TPostFailure failure = NoticeFailure(e);
    // Only queues the deletion: this object stays valid until control is back in the event loop.
    deleteLater();
    // Taken out first: the delivery may start the next request, which must not find this one.
    Deliver deliver = std::move(m_deliver);
    // A moved-from std::function has an unspecified value; null makes a second notice before the
    // deletion deliver nothing.
    m_deliver = nullptr;
    if (deliver)
        deliver(reply, failure);
    return true;
}
