#include "shell/command_args.h"

namespace kestrove {

using nlohmann::json;

const json* CommandArgs::find(const std::string& name) const {
  if (!args_.is_object()) return nullptr;
  auto it = args_.find(name);
  return it == args_.end() ? nullptr : &*it;
}

Failure CommandArgs::error(const std::string& name, const std::string& reason) const {
  return Failure{"invalid args `" + name + "` for command `" + command_ + "`: " + reason};
}

Result<std::string> CommandArgs::required_text(const std::string& name) const {
  const json* value = find(name);
  if (value == nullptr) return error(name, "command " + command_ + " missing required key " + name);
  if (!value->is_string()) return error(name, std::string("type must be string, but is ") + value->type_name());
  return value->get<std::string>();
}

Result<std::optional<std::string>> CommandArgs::optional_text(const std::string& name) const {
  const json* value = find(name);
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) {
    return error(name, std::string("type must be string or null, but is ") + value->type_name());
  }
  return std::optional<std::string>(value->get<std::string>());
}

}  // namespace kestrove
