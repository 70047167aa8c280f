#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// A request object of the gateway: text members kept in the order they were added. Its body
// text is compact UTF-8 JSON written by our own writer, since the signature covers its exact bytes.
class TJsonObject
{
public:
    // Appends a member (a name added twice appears twice, as added).
    void Add(const QString& Name, const QString& Value);

    const QList<QPair<QString, QString>>& Members() const { return m_members; }

    // {"name":"value",...}: no blanks, non-ASCII as raw UTF-8, escapes as in JsonEscape.
    QByteArray ToJson() const;

private:
    QList<QPair<QString, QString>> m_members;
};

// The UTF-8 bytes of Text escaped for a JSON string (without the quotes): \" \\ \/ \b \t \n \f \r,
// other bytes below 0x20 as \u00XX with upper-case hex digits, everything else unchanged.
QByteArray JsonEscape(const QString& Text);
