// The JSON reader. An untyped value written out reads back as itself and agrees with an
// independent reader; a typed record written out reads back the same; and skipping a member
// no field takes accepts exactly the JSON the untyped reader accepts (bar its depth limit,
// unpaired surrogate escapes and numbers beyond a double, which skipping does not look at).
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz.h"
#include "util/json/json.h"

namespace {

using quill::fuzz::require;
using quill::json::field;
using quill::json::record;

struct Inner {
  std::optional<std::string> name;
  std::vector<bool> flags;
  static constexpr auto json_record() {
    return record("Inner", field("name", &Inner::name), field("flags", &Inner::flags).defaulted());
  }
};

struct Every {
  std::string s;
  bool b = false;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  std::int64_t i64 = 0;
  double d = 0;
  std::optional<std::string> opt;
  std::vector<std::int64_t> list;
  std::map<std::string, double> map;
  nlohmann::json any;
  std::vector<Inner> inner;
  static constexpr auto json_record() {
    return record("Every", field("s", &Every::s).defaulted(), field("b", &Every::b).defaulted(),
                  field("u32", &Every::u32).defaulted(), field("u64", &Every::u64).defaulted(),
                  field("i64", &Every::i64).defaulted(), field("d", &Every::d).defaulted(),
                  field("opt", &Every::opt), field("list", &Every::list).defaulted(),
                  field("map", &Every::map).defaulted(), field("any", &Every::any).defaulted(),
                  field("inner", &Every::inner).defaulted());
  }
};

struct OneKey {
  std::optional<std::string> known;
  static constexpr auto json_record() { return record("OneKey", field("known", &OneKey::known)); }
};

bool skip_may_pass(const std::string& error) {
  return error.starts_with(quill::json::texts::recursion_limit) ||
         error.starts_with(quill::json::texts::lone_surrogate) ||
         error.starts_with(quill::json::texts::end_of_hex_escape) ||
         error.starts_with(quill::json::texts::number_out_of_range);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in = quill::fuzz::bytes(data, size);

  auto value = quill::json::parse_value(in);
  if (value) {
    const std::string out = quill::json::write_sorted(*value);
    auto again = quill::json::parse_value(out);
    require(again && *again == *value, "a written value reads back as itself");
    require(quill::json::write_sorted(*again) == out, "writing a value again gives the same text");
    auto other = nlohmann::json::parse(in.begin(), in.end(), nullptr, false);
    require(!other.is_discarded() && other == *value, "an independent reader reads the same value");
  }

  if (auto every = quill::json::read<Every>(in)) {
    const std::string out = quill::json::write(*every);
    auto back = quill::json::read<Every>(out);
    require(back.ok(), "a written record reads back");
    require(quill::json::write(*back) == out, "a record read back writes the same text");
  }

  auto one = quill::json::read<OneKey>(in);
  if (one) require(value || skip_may_pass(value.error()), "skipping accepts only JSON");
  if (value && value->is_object() && !value->contains("known"))
    require(one.ok(), "skipping accepts every JSON value");
  return 0;
}
