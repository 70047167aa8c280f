/*
 * Turns reply bytes into a JSON tree and reads members from it by name and exact type. The getters
 * share one lookup, so a missing name, a wrong type and a parent that is not an object all fail
 * alike. Pointers returned by the getters point into the parsed tree, which must outlive them.
 */
#include "JsonRead.h"

#include <QLocale>

#include <cmath>

namespace JsonRead {

std::optional<Json> Parse(const QByteArray& Reply)
{
    QByteArray text = Reply;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    try {
        // With exceptions switched off, malformed text comes back as a discarded value; the catch
        // covers whatever else may throw, such as a failed allocation.
        Json j = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (j.is_discarded())
            return std::nullopt;
        return j;
    } catch (...) {
        return std::nullopt;
    }
}

static const Json* Member(const Json& Obj, const char* Name)
{
    if (!Obj.is_object())
        return nullptr;
    const auto it = Obj.find(Name);
    return it == Obj.end() ? nullptr : &*it;
}

const Json* Object(const Json& Obj, const char* Name)
{
    const Json* m = Member(Obj, Name);
    return m && m->is_object() ? m : nullptr;
}

const Json* Array(const Json& Obj, const char* Name)
{
    const Json* m = Member(Obj, Name);
    return m && m->is_array() ? m : nullptr;
}

bool String(const Json& Obj, const char* Name, QString& Out)
{
    const Json* m = Member(Obj, Name);
    if (!m || !m->is_string())
        return false;
    const auto& s = m->get_ref<const std::string&>();
    // The explicit size keeps text after an embedded NUL.
    Out = QString::fromUtf8(s.data(), qsizetype(s.size()));
    return true;
}

bool Integer(const Json& Obj, const char* Name, QString& Out)
{
    const Json* m = Member(Obj, Name);
    if (!m)
        return false;
    // Tested first because is_number_integer is also true for unsigned values, and one above the
    // signed 64-bit maximum would turn negative there.
    if (m->is_number_unsigned()) {
        Out = QString::number(m->get<std::uint64_t>());
        return true;
    }
    if (m->is_number_integer()) {
        Out = QString::number(m->get<std::int64_t>());
        return true;
    }
    if (m->is_number_float()) {
        const double v = m->get<double>();
        // 1.0 is an integer the way the gateway may write it; 1.5 or 1e300 is not.
        if (!std::isfinite(v) || std::trunc(v) != v || std::fabs(v) > 9.0e15)
            return false;
        // The 9.0e15 limit lies below 2^53, where a double still holds every whole number exactly,
        // so the cast loses nothing.
        Out = QString::number(qint64(v));
        return true;
    }
    return false;
}

bool Number(const Json& Obj, const char* Name, QString& Out)
{
    const Json* m = Member(Obj, Name);
    if (!m || !m->is_number())
        return false;
    // Whole numbers go through Integer, since a double would round large 64-bit values.
    if (m->is_number_float())
        Out = QString::number(m->get<double>(), 'g', QLocale::FloatingPointShortest);
    else
        return Integer(Obj, Name, Out);
    return true;
}

} // namespace JsonRead
