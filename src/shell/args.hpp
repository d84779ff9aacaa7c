#pragma once
// Typed reading of a command's argument object. Every error text names the key and the command,
// so a page developer sees at once which call was wrong.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace quorv {

// Byte buffers that the bridge lifted out of a message before parsing it (see bridge_message.hpp),
// by argument name; in the argument object each stands as {"$bytes": 0}.
using ByteAttachments = std::shared_ptr<std::map<std::string, std::string>>;

// Names a page wrote twice: arguments, and members inside one argument's object. The later value
// was kept, but a command never guesses which one the page meant.
struct ArgumentRepeats {
  std::vector<std::string> arguments;
  std::map<std::string, std::vector<std::string>> members;  // argument -> repeated members
};

class Args {
 public:
  Args(std::string command, Json object, ByteAttachments attachments = nullptr,
       ArgumentRepeats repeats = {})
      : command_(std::move(command)),
        object_(std::move(object)),
        attachments_(std::move(attachments)),
        repeats_(std::move(repeats)) {}

  const std::string& command() const { return command_; }
  const Json& object() const { return object_; }

  // Required arguments: absent or null fails the call.
  Result<bool> boolean(const std::string& key) const;
  Result<std::int32_t> i32(const std::string& key) const;
  Result<double> number(const std::string& key) const;
  Result<std::string> text(const std::string& key) const;
  Result<std::vector<std::string>> texts(const std::string& key) const;
  // A byte buffer in either bridge form. A buffer lifted out by the bridge is handed over, not
  // copied, so each key can be read this way once.
  Result<std::string> bytes(const std::string& key) const;
  // Any JSON value that is present and not null (objects, records).
  Result<Json> value(const std::string& key) const;

  // Text-or-null: absence and null read as nullopt; another type is an error.
  Result<std::optional<std::string>> optional_text(const std::string& key) const;
  Result<std::optional<bool>> optional_boolean(const std::string& key) const;

  // Members the page repeated inside the object of argument `key` (records refuse them).
  const std::vector<std::string>& repeated_members(const std::string& key) const;

  // Builds the argument error text for key.
  std::string error_text(const std::string& key, const std::string& detail) const;

 private:
  // The value of `key`: nullptr when absent or null, an error when the page gave the key twice.
  Result<const Json*> find(const std::string& key) const;
  Error missing(const std::string& key) const;
  Error wrong_type(const std::string& key, const Json& found, const char* expected) const;

  std::string command_;
  Json object_;
  ByteAttachments attachments_;
  ArgumentRepeats repeats_;
};

// Describes a JSON value for error texts: `string "abc"`, `integer 5`, `null`...
std::string describe_json(const Json& value);

}  // namespace quorv
