#pragma once
// What every route handler reaches: settings and the service's parts.
#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "accounts.hpp"
#include "clock.hpp"
#include "conversions.hpp"
#include "database.hpp"
#include "file_store.hpp"
#include "options.hpp"
#include "releases.hpp"
#include "share_extractor.hpp"
#include "templates.hpp"
#include "tokens.hpp"

namespace quorv::service {

struct ServiceContext {
  const ServiceOptions& options;
  const Clock& clock;
  Database& db;
  Tokens& tokens;
  Accounts& accounts;
  FileStore& files;
  Templates& templates;
  Conversions& conversions;
  Releases& releases;
  nlohmann::json share_platforms;  // the rows answered by /v11/public/share-platforms
  ShareExtractor& shares;
};

// The signed-in user of a request ("Authorization: Bearer <access token>"); answers 401 and
// returns nothing when the token is missing, unknown or expired.
std::optional<std::int64_t> require_user(ServiceContext& ctx, const httplib::Request& req,
                                         httplib::Response& res);

void register_auth_routes(httplib::Server& server, ServiceContext& ctx);
void register_account_routes(httplib::Server& server, ServiceContext& ctx);
void register_template_routes(httplib::Server& server, ServiceContext& ctx);
void register_conversion_routes(httplib::Server& server, ServiceContext& ctx);
void register_misc_routes(httplib::Server& server, ServiceContext& ctx);

// The embeddable pages.
std::string render_login_page(const ServiceOptions& options, const std::string& device_id);
std::string render_template_editor(const ServiceOptions& options, const std::string& editor_token,
                                   const nlohmann::json& current, const nlohmann::json& presets);
std::string render_page_error(const std::string& message);
// Sends an embeddable page: fills its script nonce and sets a Content-Security-Policy that runs
// only the page's own scripts, lets them talk only to this origin, and lets only the program's
// page origins frame it.
void send_page(httplib::Response& res, std::string html,
               const std::vector<std::string>& page_origins);
// The Content-Security-Policy frame-ancestors sources for the program's page origins.
std::string frame_ancestors(const std::vector<std::string>& page_origins);

}  // namespace quorv::service
