#pragma once
// The JSON envelope every /v11/ answer uses: {success, data, message, code}.
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace quorv::service {

using json = nlohmann::json;

void reply_ok(httplib::Response& res, json data, const std::string& message = {});
// A refusal. `status` stays 200 for refusals the user can act on (the program shows `message`);
// malformed requests get 400, a bad token 401.
void reply_error(httplib::Response& res, int status, const std::string& message,
                 std::optional<int> code = std::nullopt);

// The request body as a JSON object; on failure answers 400 and returns nothing.
std::optional<json> read_json_object(const httplib::Request& req, httplib::Response& res);

// Field readers that answer 400 with a clear message on a wrong type.
std::optional<std::string> string_field(const json& body, const char* key, httplib::Response& res,
                                        bool required = true);

// Text that is safe inside an HTML <script> block (no "</script>" break-out).
std::string script_json(const json& value);
std::string html_escape(std::string_view text);

}  // namespace quorv::service
