/*
 * Turns a date-time text into a system_clock instant in one pass from left to right. Both public
 * functions run the same parser and differ in one flag, which loosens the spacing, the offset
 * forms and what may follow. A Cursor holds the position and each successful test consumes what it
 * matched, so the order of the tests is the grammar.
 */
#include "util/base/time.h"

#include <cstdint>
#include <limits>

#include "util/base/text.h"

namespace quill {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before. 1970-01-01 gives y 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
  // 135080 - 719468 is 0.
  y -= m <= 2;
  // January of year 0 makes y -1; taking off 399 first rounds the division down, to era -1.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned days_in_month(int y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool done() const { return i_ >= s_.size(); }
  char peek() const { return done() ? '\0' : s_[i_]; }
  bool eat(char c) {
    if (done() || peek() != c) return false;
    ++i_;
    return true;
  }
  // Exactly n ASCII digits.
  bool digits(int n, int& out) {
    // On failure the digits already read stay consumed and out holds a partial number, so the
    // caller has to give up, not try another form.
    out = 0;
    for (int k = 0; k < n; ++k) {
      char c = peek();
      if (done() || c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
      ++i_;
    }
    return true;
  }
  bool is_digit() const { return !done() && peek() >= '0' && peek() <= '9'; }
  void skip() { ++i_; }
  std::string_view rest() const { return s_.substr(i_); }
  void skip_spaces() {
    while (!done() && peek() == ' ') ++i_;
  }

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

bool ascii_ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

std::optional<std::chrono::system_clock::time_point> parse(std::string_view text, bool relaxed) {
  using namespace std::chrono;
  Cursor c(text);
  int year, month, day, hour, minute, second;
  if (!c.digits(4, year) || !c.eat('-') || !c.digits(2, month) || !c.eat('-') ||
      !c.digits(2, day))
    return std::nullopt;
  if (!(c.eat('T') || c.eat('t') || c.eat(' '))) return std::nullopt;
  if (!c.digits(2, hour) || !c.eat(':') || !c.digits(2, minute) || !c.eat(':') ||
      !c.digits(2, second))
    return std::nullopt;
  // The month is checked before days_in_month uses it as a table index.
  if (month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)) ||
      hour > 23 || minute > 59 || second > 60)
    return std::nullopt;

  std::int64_t nanos = 0;
  if (c.eat('.')) {
    if (!c.is_digit()) return std::nullopt;
    // Digits past nanoseconds are read and dropped.
    int used = 0;
    for (; c.is_digit(); c.skip()) {
      if (used < 9) {
        nanos = nanos * 10 + (c.peek() - '0');
        ++used;
      }
    }
    // Scales a short fraction to nanoseconds: ".5" leaves nanos 5 and used 1, and eight more steps
    // make it 500000000.
    for (; used < 9; ++used) nanos *= 10;
  }

  if (relaxed) c.skip_spaces();
  int offset_minutes = 0;
  if (c.eat('Z') || c.eat('z')) {
  } else if (relaxed && c.rest().size() >= 3 && ascii_ieq(c.rest().substr(0, 3), "UTC")) {
    c.skip(), c.skip(), c.skip();
  } else if (c.peek() == '+' || c.peek() == '-') {
    int sign = c.peek() == '-' ? -1 : 1;
    c.skip();
    int oh, om;
    if (!c.digits(2, oh)) return std::nullopt;
    if (!c.eat(':') && !relaxed) return std::nullopt;
    if (!c.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    // Minutes ahead of UTC, subtracted below: "-05:30" gives -330, so 330 minutes are added to
    // reach UTC.
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return std::nullopt;
  }
  if (relaxed ? !trim_white_space(c.rest()).empty() : !c.done()) return std::nullopt;

  // A leap second (:60) is one second after :59, as a count of seconds since the epoch sees it.
  std::int64_t secs = days_from_civil(year, static_cast<unsigned>(month),
                                      static_cast<unsigned>(day)) * 86400 +
                      hour * 3600 + minute * 60 + second - offset_minutes * 60;
  using Limits = std::numeric_limits<system_clock::rep>;
  constexpr std::int64_t kPerSec = system_clock::period::den / system_clock::period::num;
  // Both bounds are exclusive, which leaves room for the fraction of under a second added below
  // without overflow when ticks are nanoseconds.
  if (secs <= Limits::min() / kPerSec || secs >= Limits::max() / kPerSec) return std::nullopt;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(secs) + nanoseconds(nanos)));
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
  return parse(text, true);
}

std::optional<std::chrono::system_clock::time_point> parse_rfc3339_strict(std::string_view text) {
  return parse(text, false);
}

}  // namespace quill
