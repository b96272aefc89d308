/*
 * Runs libcurl's global initialisation at most once per process and reports that one attempt's
 * result on every call.
 */
#include "engine/CurlGlobal.h"

#include <curl/curl.h>
#include <mutex>

namespace tessival {

bool StartCurlGlobal()
{
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] { started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return started;
}

} // namespace tessival
