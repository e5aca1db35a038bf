// A small strict JSON reader for checking generated files: objects keep
// their keys in order and a repeated key is an error.
#pragma once

#include <string>
#include <vector>

namespace vdtest {

struct JsonMember;

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JsonValue> items;     // Array
  std::vector<JsonMember> members;  // Object, in order

  // The member `key` of an object, or null.
  const JsonValue* find(const std::string& key) const;
  std::vector<std::string> keys() const;
};

struct JsonMember {
  std::string first;  // the key
  JsonValue second;
};

// False and a reason with the byte offset for anything that is not one
// well-formed JSON value.
bool parseJson(const std::string& text, JsonValue* value, std::string* error);

}  // namespace vdtest
