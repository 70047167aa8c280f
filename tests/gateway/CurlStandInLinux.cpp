/*
 * Defines curl_easy_setopt in the program itself and finds the next definition, libcurl's, with
 * dlsym on the first call.
 */
#include "CurlStandInForward.h"

#include <dlfcn.h>

extern "C" CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    static const auto real = reinterpret_cast<CurlSetopt>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
    va_list args;
    va_start(args, option);
    const CURLcode rc = ForwardCurlSetopt(real, handle, option, args);
    va_end(args);
    return rc;
}

void InstallCurlStandIn() { }
