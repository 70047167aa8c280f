#pragma once

#include "Service.h"

#include <nlohmann/json.hpp>
#include <string>

// How the sandbox's services word their answers: a JSON body (texts that are not UTF-8 replaced),
// the gateway's two kinds of failure, its success with a data part, and a plain HTTP error.
namespace sandbox::replies {

using OJson = nlohmann::ordered_json;

inline std::string dump(const OJson& j)
{
    // Texts echoed from a request may hold bytes that are not UTF-8: replace them, never throw.
    return j.dump(-1, ' ', false, OJson::error_handler_t::replace);
}

inline Reply jsonReply(const OJson& j, int status = 200)
{
    Reply r;
    r.status = status;
    r.body = dump(j);
    return r;
}

// The request as such was refused: result.return_code FAIL with one of the gateway's codes.
inline Reply resultFail(const char* code)
{
    OJson j;
    j["result"] = {{"return_code", "FAIL"}, {"return_msg", code}};
    j["data"] = OJson::object();
    return jsonReply(j);
}

inline Reply success(const OJson& data)
{
    OJson j;
    j["result"] = {{"return_code", "SUCCESS"}, {"return_msg", "OK"}};
    j["data"] = data;
    return jsonReply(j);
}

// The request was accepted but the business operation failed (data.return_code FAIL).
inline Reply dataFail(const std::string& message)
{
    OJson data;
    data["return_code"] = "FAIL";
    data["return_msg"] = message;
    return success(data);
}

inline Reply httpError(int status, const std::string& message)
{
    OJson j;
    j["error"] = message;
    return jsonReply(j, status);
}

} // namespace sandbox::replies
