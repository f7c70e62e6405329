#pragma once
// A small MessagePack writer and reader for the fake game server's session messages, written
// apart from the page's own codec so the two sides check each other.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::fakes::msgpack {

// Appends values in the shortest form the format allows.
class Writer {
 public:
  Writer& nil();
  Writer& boolean(bool v);
  Writer& integer(std::int64_t v);
  Writer& str(std::string_view s);
  Writer& bin(std::string_view bytes);
  Writer& array(std::size_t n);  // the n elements follow
  Writer& map(std::size_t n);    // n key/value pairs follow
  Writer& timestamp(std::int64_t seconds, std::uint32_t nanoseconds);  // extension type -1

  const std::string& bytes() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void be(std::uint64_t v, int width);
  void head(std::uint8_t tag, std::uint64_t v, int width);
  std::string out_;
};

struct Value {
  enum class Kind { nil, boolean, integer, floating, str, bin, array, map, ext };
  Kind kind = Kind::nil;
  bool b = false;
  std::int64_t i = 0;  // also uint64 values up to INT64_MAX
  double f = 0;
  std::string s;       // str and bin bytes, ext data
  std::int8_t ext_type = 0;
  std::vector<Value> items;  // array
  // A pair of Value would be instantiated before Value is complete, which only some standard
  // libraries and compilers allow; a struct of our own defined after it is always complete.
  struct Entry;
  std::vector<Entry> entries;  // map

  bool is_nil() const { return kind == Kind::nil; }
  // Element `n` of an array, or nil when this is no array or it is shorter.
  const Value& at(std::size_t n) const;
};

struct Value::Entry {
  Value first;   // key
  Value second;  // value
};

// One value from the front of `bytes`; `used` receives its length. Nothing when the bytes are
// malformed, cut short, nest deeper than 64 levels or hold a uint64 above INT64_MAX.
std::optional<Value> read(std::string_view bytes, std::size_t* used = nullptr);

}  // namespace quill::fakes::msgpack
