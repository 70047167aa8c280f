#pragma once

// The stand-in's own parts, shared by its platform files. The stand-in has a curl_easy_setopt of
// its own, so curl's type-checking macro of that name is off.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

using CurlSetopt = CURLcode (*)(CURL*, CURLoption, ...);

// Fails the missing option, passes every other call with its one argument on to `real`.
CURLcode ForwardCurlSetopt(CurlSetopt real, CURL* handle, CURLoption option, va_list args);

// Puts the stand-in in front of libcurl's curl_easy_setopt, once (nothing to do where the
// program's own function already stands there).
void InstallCurlStandIn();
