/*
 * Small helpers for hashing, query strings, digit checks and clock stamps, which share no state.
 * parseQuery builds on percentDecode, and that on hexValue. The stamps from stamp14 have a fixed
 * width, which the text comparisons and day grouping in Store rely on.
 */
#include "Util.h"

#include <openssl/evp.h>

#include <chrono>
#include <ctime>

namespace sandbox {

// Gives 32 lowercase digits for the 16 digest bytes, high half first: byte 0x3f becomes 3f. A
// failed digest gives an empty string.
std::string md5Hex(const std::string& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1)
        return {};
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 0x0f]);
    }
    return out;
}

static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes once, from left to right: %41 becomes A, and %2541 becomes %41. A percent sign without
// two hex digits after it stays as it is, and so does a plus sign.
std::string percentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// Splits before decoding, so an encoded & or = stays part of its value. Only the first =
// separates: a=b=c gives a the value b=c. A name without = gets an empty value, and of repeated
// names the first wins.
std::map<std::string, std::string> parseQuery(const std::string& query)
{
    std::map<std::string, std::string> out;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            const std::string name = percentDecode(item.substr(0, eq));
            const std::string value = eq == std::string::npos ? std::string() : percentDecode(item.substr(eq + 1));
            out.emplace(name, value);
        }
        start = end + 1;
    }
    return out;
}

std::string queryPart(const std::string& target)
{
    const size_t q = target.find('?');
    return q == std::string::npos ? std::string() : target.substr(q + 1);
}

// Empty text is not a number here, and only ASCII 0 to 9 pass, so signs and spaces are refused.
bool isDigits(const std::string& text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Uses the time zone of the machine, so the same second gives different stamps in different zones.
std::string stamp14(std::int64_t unixSeconds)
{
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local {};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d%H%M%S", &local);
    return buffer;
}

// Reads the wall clock, which can jump when the system time is adjusted.
std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t nowMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace sandbox
