/*
 * Builds a request body as one flat JSON object. Members are written in the order added, and every
 * value goes out as a quoted string, even one that looks like a number. Equal members in equal
 * order therefore give equal bytes.
 */
#include "JsonWriter.h"

void TJsonObject::Add(const QString& Name, const QString& Value)
{
    m_members.append({Name, Value});
}

QByteArray TJsonObject::ToJson() const
{
    QByteArray out;
    out.append('{');
    bool first = true;
    for (const auto& [name, value] : m_members) {
        if (!first)
            out.append(',');
        first = false;
        out.append('"').append(JsonEscape(name)).append("\":\"").append(JsonEscape(value)).append('"');
    }
    out.append('}');
    return out;
}

QByteArray JsonEscape(const QString& Text)
{
    static const char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = Text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 8);
    for (const char c : utf8) {
        // Plain char may be signed: UTF-8 bytes from 0x80 up would then be negative and pass the
        // control-character test below.
        const auto b = static_cast<unsigned char>(c);
        switch (b) {
        case '"':
            out.append("\\\"");
            break;
        case '\\':
            out.append("\\\\");
            break;
        case '/':
            out.append("\\/");
            break;
        case '\b':
            out.append("\\b");
            break;
        case '\t':
            out.append("\\t");
            break;
        case '\n':
            out.append("\\n");
            break;
        case '\f':
            out.append("\\f");
            break;
        case '\r':
            out.append("\\r");
            break;
        default:
            if (b < 0x20) {
                out.append("\\u00").append(hex[b >> 4]).append(hex[b & 0x0F]);
            } else {
                out.append(c);
            }
        }
    }
    return out;
}
