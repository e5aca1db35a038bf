/*
 * Parses a JSON text by recursive descent into a tree of JsonValue and looks up members in it. A
 * reader holds one position in the text; value() picks a branch from the next character, and
 * arrays and objects call it again for their contents. Failures travel up as false, while the
 * reason is kept in the reader until parseJson hands it out.
 */
#include "tests/tool/json_value.h"

#include <stdlib.h>

#include <set>

namespace vdtest {

// The pointer refers into members, so it is good only while that list is unchanged. Other kinds of
// value have no members and give null.
const JsonValue* JsonValue::find(const std::string& key) const {
  for (const JsonMember& m : members) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

std::vector<std::string> JsonValue::keys() const {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.first);
  return out;
}

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : s_(text) {}

  // Space may follow the value but nothing else may, so "1 2" fails at byte 2.
  bool document(JsonValue* v) {
    if (!value(v, 0)) return false;
    space();
    return at_ == s_.size() || fail("text after the value");
  }
  std::string error() const { return error_; }

 private:
  // Keeps the first reason, and returns false so that callers can fail and return in one step.
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why + " at byte " + std::to_string(at_);
    return false;
  }
  void space() {
    while (at_ < s_.size() &&
           (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\t' || s_[at_] == '\r'))
      ++at_;
  }
  bool literal(const char* word) {
    const std::string w = word;
    // compare stops at the end of the text, so a cut-off "tr" is a mismatch and not a read past
    // the end.
    if (s_.compare(at_, w.size(), w) != 0) return fail("unknown word");
    at_ += w.size();
    return true;
  }
  bool value(JsonValue* v, int depth) {
    // The outermost value has depth 0, so a number inside 64 nested arrays is still accepted. The
    // limit bounds the recursion, and with it the stack.
    if (depth > 64) return fail("nesting too deep");
    space();
    if (at_ >= s_.size()) return fail("unexpected end");
    const char c = s_[at_];
    if (c == '{') return object(v, depth);
    if (c == '[') return array(v, depth);
    if (c == '"') {
      v->kind = JsonValue::Kind::String;
      return string(&v->text);
    }
    if (c == 't' || c == 'f') {
      v->kind = JsonValue::Kind::Bool;
      v->boolean = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    // The kind is already Null, because callers pass a freshly made value.
    if (c == 'n') return literal("null");
    return number(v);
  }
  // Gathers a run of number characters and leaves the judgement to strtod: in "1.2.3" it stops at
  // the second dot, so end is not at the terminator and the number is malformed.
  bool number(JsonValue* v) {
    const size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    while (at_ < s_.size() &&
           (isdigit(static_cast<unsigned char>(s_[at_])) || s_[at_] == '.' || s_[at_] == 'e' ||
            s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-')) {
      ++at_;
    }
    // A character that starts no value ends up here, such as the ']' after the comma in "[1,]".
    if (at_ == start) return fail("expected a value");
    const std::string text = s_.substr(start, at_ - start);
    char* end = nullptr;
    v->kind = JsonValue::Kind::Number;
    v->number = strtod(text.c_str(), &end);
    return *end == 0 || fail("malformed number");
  }
  // Expects at_ on the opening quote, which both callers have checked.
  bool string(std::string* out) {
    ++at_;  // the opening quote
    while (at_ < s_.size() && s_[at_] != '"') {
      const char c = s_[at_++];
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at_ >= s_.size()) return fail("unexpected end");
      const char e = s_[at_++];
      switch (e) {
        case '"': *out += '"'; break;
        case '\\': *out += '\\'; break;
        case '/': *out += '/'; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          if (at_ + 4 > s_.size()) return fail("short \\u escape");
          const unsigned long code = strtoul(s_.substr(at_, 4).c_str(), nullptr, 16);
          at_ += 4;
          if (code < 0x80) {
            *out += static_cast<char>(code);
          } else if (code < 0x800) {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return fail("unknown escape");
      }
    }
    if (at_ >= s_.size()) return fail("unterminated string");
    ++at_;
    return true;
  }
  bool array(JsonValue* v, int depth) {
    v->kind = JsonValue::Kind::Array;
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
    for (;;) {
      v->items.emplace_back();
      // Parses into the element in place; nested values grow their own lists, so this pointer
      // stays good during the call.
      if (!value(&v->items.back(), depth + 1)) return false;
      space();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == ']') return ++at_, true;
      return fail("expected , or ]");
    }
  }
  bool object(JsonValue* v, int depth) {
    v->kind = JsonValue::Kind::Object;
    ++at_;
    space();
    if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
    std::set<std::string> seen;
    for (;;) {
      space();
      if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a key");
      std::string key;
      if (!string(&key)) return false;
      if (!seen.insert(key).second) return fail("repeated key \"" + key + "\"");
      space();
      if (at_ >= s_.size() || s_[at_] != ':') return fail("expected :");
      ++at_;
      v->members.push_back({key, JsonValue{}});
      if (!value(&v->members.back().second, depth + 1)) return false;
      space();
      if (at_ < s_.size() && s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < s_.size() && s_[at_] == '}') return ++at_, true;
      return fail("expected , or }");
    }
  }

  // A reference, not a copy: the text must outlive the reader.
  const std::string& s_;
  size_t at_ = 0;
  std::string error_;
};

}  // namespace

// Resets the result first; after a failure it holds whatever was read up to that point. error may
// be null.
bool parseJson(const std::string& text, JsonValue* value, std::string* error) {
  Reader reader(text);
  *value = JsonValue{};
  if (reader.document(value)) return true;
  if (error) *error = reader.error();
  return false;
}

}  // namespace vdtest
