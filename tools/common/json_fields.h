#pragma once
// Reading fields of the tools' JSON records with messages that name the
// record and the field.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace korvel::tools {

// Field `key` of object j as T; throws std::runtime_error naming `where`
// and the field when it is missing or of another kind.
template <typename T, typename Json>
T needField(const Json& j, const char* key, const std::string& where) {
  if (!j.is_object() || !j.contains(key)) {
    throw std::runtime_error(where + ": missing field \"" + key + "\"");
  }
  try {
    return j.at(key).template get<T>();
  } catch (const nlohmann::json::exception&) {
    throw std::runtime_error(where + ": field \"" + key + "\" has the wrong kind of value");
  }
}

// As needField, but `fallback` when the field is missing or null.
template <typename T, typename Json>
T optionalField(const Json& j, const char* key, T fallback, const std::string& where) {
  if (!j.is_object() || !j.contains(key) || j.at(key).is_null()) return fallback;
  return needField<T>(j, key, where);
}

}  // namespace korvel::tools
