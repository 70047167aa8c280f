#pragma once

// An older libcurl, as far as one option goes: while an option is named here, the transport's
// curl_easy_setopt of that option fails as libcurl fails an option it does not know
// (CURLE_UNKNOWN_OPTION); every other call goes on to the real libcurl. On Linux the test
// program's own curl_easy_setopt stands in front of libcurl's; on Windows the program's import of
// curl_easy_setopt from libcurl.dll is pointed at the stand-in.
void SetMissingCurlOption(int option); // -1: none
