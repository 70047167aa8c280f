#pragma once

// Reading replies of both services with one fixed JSON type per member (private to gateway/).

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>
#include <optional>

namespace JsonRead {

using Json = nlohmann::json;

// The reply as JSON: a leading UTF-8 byte-order mark is skipped; text that is not JSON gives
// nothing. Never throws.
std::optional<Json> Parse(const QByteArray& Reply);

// Each getter returns the member Name of Obj when Obj is an object holding it with the given
// type, else nullptr / false.
const Json* Object(const Json& Obj, const char* Name);
const Json* Array(const Json& Obj, const char* Name);
bool String(const Json& Obj, const char* Name, QString& Out);
// A JSON number with an integral value, as decimal text.
bool Integer(const Json& Obj, const char* Name, QString& Out);
// A JSON number as its shortest general decimal text ("12.5").
bool Number(const Json& Obj, const char* Name, QString& Out);

} // namespace JsonRead
