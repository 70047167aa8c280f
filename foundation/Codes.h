#pragma once

#include <QDateTime>
#include <QString>

// Gateway codes turned into the words the cashier reads, and the time texts of the protocol.
// Codes are compared as exact texts: "01" is not "1".

QString ChannelName(const QString& Code); // "1" 支付宝, "2" 微信, anything else 花呗分期
QString StateName(const QString& Code); // trade state name, empty for an unknown code
QString ErrorText(const QString& Code); // gateway failure code to its message, other text unchanged
// ErrorText followed by the raw code in brackets when the table knew it ("金额错误（AMT_ERROR）"), so
// support can still see the code; free text and empty text come back unchanged.
QString ErrorTextWithCode(const QString& Code);

// "yyyymmddhhnnss" to "yyyy-mm-dd hh:nn:ss"; short input gives short pieces; empty input gives
// the current local date and time in the locale's default text.
QString FormatStamp14(const QString& Stamp);

// A time stamp read from a reply, reformatted as FormatStamp14 does, except that an empty stamp
// stays empty: it means the event has not happened yet (a pending trade has no end time), never
// "now".
QString ReplyStamp14(const QString& Stamp);

// Milliseconds since 1970-01-01 00:00:00 UTC, decimal.
QString EpochMillis();

// A new order or refund number: "yyyymmddhhnnsszzz" of the local time, the last five characters
// of MerchantId (all of it when shorter), then the till's TerminalNo (three digits), 25 characters
// at most. Tills of one merchant differ in their TerminalNo, so no two of them can make the same
// number, whatever their clocks say.
QString NewOrderNo();

// The TerminalNo a till takes when its settings name none: its hardware address (12 hex digits)
// read as a number, modulo 1000, in three digits; "000" without an address. Tills with
// consecutive addresses never share one.
QString DefaultTerminalNo(const QString& mac);

// The date separator of the user's locale, one character.
QString DateSeparator();

// Date and time in the locale's text form: short date (four-digit year) and long time without
// the zone name, e.g. "2017/9/5 12:00:00" in a Chinese locale.
QString LocaleDateTimeText(const QDateTime& when);

// Reads what LocaleDateTimeText wrote, or the common forms "yyyy/M/d H:mm:ss",
// "yyyy-MM-dd HH:mm:ss" and ISO 8601; an invalid QDateTime when none fits.
QDateTime ParseLocaleDateTime(const QString& text);
