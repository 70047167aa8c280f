/*
 * Holds the one option number to refuse and hands other calls on, reading the argument by the
 * option's number range.
 */
#include "CurlStandIn.h"

#include "CurlStandInForward.h"

#include <atomic>

namespace {

std::atomic<int> g_missingOption {-1};

} // namespace

void SetMissingCurlOption(int option)
{
    InstallCurlStandIn();
    g_missingOption = option;
}

CURLcode ForwardCurlSetopt(CurlSetopt real, CURL* handle, CURLoption option, va_list args)
{
    if (option == g_missingOption.load())
        return CURLE_UNKNOWN_OPTION;
    // va_arg must name the type the caller passed; long options lie below 10000, where object
    // options begin.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        return real(handle, option, va_arg(args, long));
    if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
        return real(handle, option, va_arg(args, curl_off_t));
    return real(handle, option, va_arg(args, void*)); // objects, strings, lists, functions, blobs
}
