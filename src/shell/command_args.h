// Reading a command's named arguments from the page's argument object.
//
// Members are found by exact name; unknown members are ignored. A required
// text must be a JSON string; an optional one may also be absent or null.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace kestrove {

class CommandArgs {
 public:
  CommandArgs(std::string command, const nlohmann::json& args) : command_(std::move(command)), args_(args) {}

  Result<std::string> required_text(const std::string& name) const;
  Result<std::optional<std::string>> optional_text(const std::string& name) const;

 private:
  Failure error(const std::string& name, const std::string& reason) const;
  const nlohmann::json* find(const std::string& name) const;

  std::string command_;
  const nlohmann::json& args_;
};

}  // namespace kestrove
