#include "Codes.h"

#include "Clock.h"
#include "UserInfo.h"

#include <QLocale>

#include <array>
#include <utility>

namespace {

// Removes the zone token ("t") from a time format, leaving quoted text alone.
QString WithoutZone(const QString& format)
{
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out.append(c);
    }
    // Dropping the zone can leave a blank at the end, which simplified() removes: "h:mm:ss AP t"
    // becomes "h:mm:ss AP".
    return out.simplified();
}

// The locale's short date format with the year always written in four digits, so the text reads
// back into the same date.
QString ShortDateFormat(const QLocale& locale)
{
    QString format = locale.dateFormat(QLocale::ShortFormat);
    // "dd/MM/yy" becomes "dd/MM/yyyy". Without the test a format that already has "yyyy" would end
    // up with eight.
    if (!format.contains(QLatin1String("yyyy")))
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    return format;
}

QString LongTimeFormat(const QLocale& locale)
{
    const QString format = WithoutZone(locale.timeFormat(QLocale::LongFormat));
    return format.isEmpty() ? QStringLiteral("HH:mm:ss") : format;
}

} // namespace

QString ChannelName(const QString& Code)
{
    if (Code == QLatin1String("1"))
        return QStringLiteral("支付宝");
    if (Code == QLatin1String("2"))
        return QStringLiteral("微信");
    // Every other code lands here, an empty one included.
    return QStringLiteral("花呗分期");
}

QString StateName(const QString& Code)
{
    // The position is the code, so "3" gives 申请撤单; an entry put in or taken out renames all the
    // states after it.
    static const std::array<const char16_t*, 15> names
        = {u"待付款", u"已付款",   u"已撤单", u"申请撤单", u"部分退款", u"已退款",   u"交易关闭", u"系统保留状态",
           u"退款中", u"退款失败", u"待退款", u"退款成功", u"退款失败", u"退款取消", u"撤单成功"};
    for (size_t i = 0; i < names.size(); ++i) {
        if (Code == QString::number(i))
            return QString::fromUtf16(names[i]);
    }
    return QString();
}

QString ErrorText(const QString& Code)
{
    static const std::array<std::pair<const char*, const char16_t*>, 14> table = {{
        {"ILLEGAL_PARAMETER", u"参数错误"},
        {"INVALID_SIGN", u"签名错误"},
        {"AMT_ERROR", u"金额错误"},
        {"DATABASE_ERROR", u"数据库连接异常"},
        {"INVALID_CONTRACT", u"无效的签约状态"},
        {"UNREGISTERED_BUSI", u"未注册的商户"},
        {"EXCEPTION", u"未知异常"},
        {"CHARGE_NONEXISTENT", u"交易记录不存在"},
        {"SERVICE_UNAVAILABLE", u"服务不可用"},
        {"HTTP_EXCEPTION", u"HTTP请求异常"},
        {"IO_EXCEPTION", u"IO异常"},
        {"CREATE_SECURITY_CONNECTION_ERROR", u"创建安全链接失败"},
        {"AREADY_REVOKED", u"该订单已经撤销"},
        {"SERIAL_REPEAT", u"上行流水号与系统中重复"},
    }};
    for (const auto& [code, message] : table) {
        if (Code == QLatin1String(code))
            return QString::fromUtf16(message);
    }
    // An unknown code comes back unchanged, and ErrorTextWithCode relies on that to avoid showing
    // it twice.
    return Code;
}

QString ErrorTextWithCode(const QString& Code)
{
    const QString text = ErrorText(Code);
    return text == Code ? text : text + QStringLiteral("（") + Code + QStringLiteral("）");
}

QString FormatStamp14(const QString& Stamp)
{
    if (Stamp.isEmpty())
        return LocaleDateTimeText(Clock::Now());
    // "20240131093005" becomes "2024-01-31 09:30:05". The length is not checked: parts missing
    // from a shorter stamp stay empty between their separators.
    return Stamp.mid(0, 4) + u'-' + Stamp.mid(4, 2) + u'-' + Stamp.mid(6, 2) + u' ' + Stamp.mid(8, 2) + u':'
        + Stamp.mid(10, 2) + u':' + Stamp.mid(12, 2);
}

QString ReplyStamp14(const QString& Stamp)
{
    // An empty stamp stays empty here, so a time the reply did not give is not shown as the
    // current one.
    return Stamp.isEmpty() ? QString() : FormatStamp14(Stamp);
}

QString EpochMillis()
{
    return QString::number(Clock::UtcMillis());
}

QString NewOrderNo()
{
    const TUserInfoAndParam& u = GetUserInfoAndParam();
    return Clock::Now().toString(QStringLiteral("yyyyMMddHHmmsszzz")) + u.MerchantId.right(5) + u.TerminalNo;
}

QString DefaultTerminalNo(const QString& mac)
{
    bool ok = false;
    const qulonglong address = mac.size() == 12 ? mac.toULongLong(&ok, 16) : 0;
    return QStringLiteral("%1").arg(ok ? address % 1000 : 0, 3, 10, QLatin1Char('0'));
}

QString DateSeparator()
{
    const QString format = QLocale().dateFormat(QLocale::ShortFormat);
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        // The first unquoted character that is no letter, digit or space: "/" for "M/d/yy", "."
        // for "dd.MM.yyyy".
        if (!quoted && !c.isLetterOrNumber() && !c.isSpace())
            return QString(c);
    }
    return QStringLiteral("/");
}

QString LocaleDateTimeText(const QDateTime& when)
{
    const QLocale locale;
    return locale.toString(when.date(), ShortDateFormat(locale)) + u' '
        + locale.toString(when.time(), LongTimeFormat(locale));
}

QDateTime ParseLocaleDateTime(const QString& text)
{
    const QString t = text.simplified();
    if (t.isEmpty())
        return QDateTime();
    const QLocale locale;
    QDateTime parsed = locale.toDateTime(t, ShortDateFormat(locale) + u' ' + LongTimeFormat(locale));
    if (parsed.isValid())
        return parsed;
    // Fixed forms for text not in the locale's format; the single letters accept one or two
    // digits. ISO text is tried last, and the result is invalid when nothing fits.
    for (const char* format : {"yyyy/M/d H:m:s", "yyyy-M-d H:m:s", "yyyy/M/d", "yyyy-M-d"}) {
        parsed = QDateTime::fromString(t, QLatin1String(format));
        if (parsed.isValid())
            return parsed;
    }
    return QDateTime::fromString(t, Qt::ISODate);
}
