#pragma once

#include <cstdint>
#include <map>
#include <string>

// Small helpers shared by the sandbox's services: digests, query strings and time texts.
namespace sandbox {

// MD5 of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(const std::string& bytes);

// Decodes %XX escapes; a malformed escape is kept as it stands. '+' stays '+'.
std::string percentDecode(const std::string& text);

// Splits "a=1&b=2" into decoded pairs. The first occurrence of a name wins.
std::map<std::string, std::string> parseQuery(const std::string& query);

// The part of a request target after the first '?', or empty text.
std::string queryPart(const std::string& target);

bool isDigits(const std::string& text);

// Local time as "yyyymmddhhnnss" for the given Unix time in seconds.
std::string stamp14(std::int64_t unixSeconds);
std::int64_t nowSeconds();
std::int64_t nowMillis();

} // namespace sandbox
