#pragma once
// The whole service: the API origin (JSON under /v11/, the embeddable pages, the update endpoint)
// and the file host, each on its own listener.
#include <httplib.h>

#include <memory>
#include <string>
#include <thread>

#include "clock.hpp"
#include "connection_gate.hpp"
#include "options.hpp"

namespace quorv::service {

struct ServiceParts;

class Service {
 public:
  Service(ServiceOptions options, const Clock& clock);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Opens the data folder, builds the templates and listens on both ports. Empty on success,
  // else what went wrong.
  std::string start();
  void stop();

  int port() const { return port_; }
  int files_port() const { return files_port_; }
  const std::string& files_origin() const { return files_origin_; }

 private:
  void install_api_routes();
  void install_file_routes();

  ServiceOptions options_;
  const Clock& clock_;
  std::unique_ptr<ServiceParts> parts_;
  GatedServer api_;
  GatedServer files_;
  std::thread api_thread_;
  std::thread files_thread_;
  int api_socket_ = -1;
  int files_socket_ = -1;
  int port_ = 0;
  int files_port_ = 0;
  std::string files_origin_;
};

}  // namespace quorv::service
