/*
 * Reads JSON text by hand, one byte at a time through a cursor, and reports failures with the line
 * and column where they occur. The typed calls expect a particular kind of value, raw() builds an
 * untyped one, check_raw() checks without building, and skip() passes over a value nobody wants.
 * Containers are walked by a begin call, then next_key() with colon(), or next_element(), before
 * each value, and last an end call that takes the status of the walk. The cursor, the depth
 * counter and the flag saying that an error already has its position are shared by all these
 * steps, so their order matters.
 */
#include "util/json/text_source.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "util/base/encoding.h"
#include "util/base/text.h"
#include "util/json/texts.h"
#include "util/json/utf8.h"

namespace quill::json {

namespace {
// A zero byte is not a digit, so the loops that test peek_or_null() stop on one.
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
}  // namespace

TextSource::Pos TextSource::position_of(std::size_t index) const {
  Pos p{1, 0};
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++p.line;
      p.column = 0;
    } else {
      ++p.column;
    }
  }
  return p;
}

// Marks the position as given, so that a later fix() on the way out does not add a second one.
Error TextSource::placed(std::string_view message, Pos p) {
  placed_ = true;
  return err(with_position(message, p.line, p.column));
}
// Meant for after the offending byte has been eaten: the count of bytes before the cursor is then
// that byte's own column, counted from 1.
Error TextSource::error(std::string_view code) { return placed(code, position_of(i_)); }
// For a byte that is still unread. Adding one gives the column that eating it first and calling
// error() would give; at the end of the text the index is held to the text's size.
Error TextSource::peek_error(std::string_view code) {
  return placed(code, position_of(std::min(s_.size(), i_ + 1)));
}

// Gives a position to a failure that arose without one, such as a missing field. Success and
// failures already placed pass through unchanged.
Status TextSource::fix(Status st) {
  if (st.ok() || placed_) return st;
  return placed(st.error(), position_of(i_));
}

namespace {

// Multiplying this by a byte value copies that byte into all eight places of the word, so one
// operation compares eight characters.
constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHigh = 0x8080808080808080ULL;

// The caller must make sure that eight bytes are left from i. memcpy allows any alignment, and
// byte order does not matter because the tests treat the eight bytes alike.
std::uint64_t word_at(std::string_view s, std::size_t i) {
  std::uint64_t w;
  std::memcpy(&w, s.data() + i, 8);
  return w;
}

// The high bit of each byte that is below n (n <= 0x80), or of a byte above one that is:
// enough to tell whether a word holds such a byte at all.
std::uint64_t bytes_below(std::uint64_t w, unsigned char n) { return (w - kOnes * n) & ~w & kHigh; }

// The end of the run of bytes from s[i] that a text takes as they are (no quote, no backslash,
// no control character), eight at a time: a manifest's texts are long URLs and hashes.
std::size_t plain_run_end(std::string_view s, std::size_t i) {
  // XOR with a repeated character turns its matches into zero bytes, the only ones below 1. A hit
  // says only that this word holds a stopping byte; the loop below finds which. Bytes from 0x80 up
  // do not stop the run, so UTF-8 validity is left to the caller.
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w = word_at(s, i);
    if (bytes_below(w ^ (kOnes * '"'), 1) | bytes_below(w ^ (kOnes * '\\'), 1) | bytes_below(w, 0x20))
      break;
  }
  // Finds the exact stop within the word that broke the loop, or goes through the last bytes when
  // fewer than eight remain.
  for (; i < s.size(); ++i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == '"' || b == '\\' || b < 0x20) break;
  }
  return i;
}

}  // namespace

// Returns the next byte that is not white space without eating it, or nothing at the end of the
// text.
std::optional<unsigned char> TextSource::whitespace() {
  // A pretty-printed manifest's indentation, eight spaces at a time.
  while (i_ + 8 <= s_.size() && word_at(s_, i_) == kOnes * ' ') i_ += 8;
  while (auto c = peek()) {
    if (*c != ' ' && *c != '\n' && *c != '\t' && *c != '\r') return c;
    eat();
  }
  return std::nullopt;
}

// Tests whether a byte is there, not its value, so even a zero byte after the document counts as
// trailing text.
Status TextSource::finish() {
  if (whitespace()) return peek_error(texts::trailing_characters);
  return {};
}

// The caller has eaten the first letter. A wrong byte is eaten before the error, so "nulx" fails
// at column 4, on the x. What follows the word is not looked at: in "nullx" the x is left for the
// next step to refuse.
Status TextSource::ident(std::string_view rest) {
  for (char want : rest) {
    auto c = peek();
    if (!c) return error(texts::eof_value);
    eat();
    if (*c != static_cast<unsigned char>(want)) return error(texts::expected_ident);
  }
  return {};
}

// Call this before eating the opening bracket, so that the error points at the bracket. The
// counter fails on reaching zero, so a starting value of N allows N - 1 open containers. Each
// success needs the matching leave(), which end_object() and end_array() call.
Status TextSource::enter() {
  if (--depth_ == 0) return peek_error(texts::recursion_limit);
  return {};
}

// ---- numbers ---------------------------------------------------------------------------

Result<Number> TextSource::parse_number(bool positive) {
  // Any minus sign has already been eaten, so the digits from here are a magnitude and the sign
  // comes in through the parameter.
  std::size_t start = i_;
  auto first = peek();
  if (!first) return error(texts::eof_value);
  eat();
  // A leading zero must stand alone: "0.5" goes on, "012" is refused at the 1.
  if (*first == '0') {
    if (is_digit(peek_or_null())) return peek_error(texts::invalid_number);
  } else if (is_digit(*first)) {
    while (is_digit(peek_or_null())) eat();
  } else {
    return error(texts::invalid_number);
  }
  bool is_float = false;
  if (peek_or_null() == '.') {
    eat();
    bool any = false;
    while (is_digit(peek_or_null())) eat(), any = true;
    // Digits are required after the point: "1.x" is an invalid number, while "1." at the end of
    // the text is reported as cut short.
    if (!any) return peek_error(peek() ? texts::invalid_number : texts::eof_value);
    is_float = true;
  }
  if (peek_or_null() == 'e' || peek_or_null() == 'E') {
    eat();
    if (peek_or_null() == '+' || peek_or_null() == '-') eat();
    auto c = peek();
    if (!c) return error(texts::eof_value);
    eat();
    if (!is_digit(*c)) return error(texts::invalid_number);
    while (is_digit(peek_or_null())) eat();
    is_float = true;
  }
  const char* b = s_.data() + start;
  const char* e = s_.data() + i_;
  Number n;
  if (!is_float) {
    std::uint64_t u = 0;
    // Fails when the digits do not fit in 64 bits, as with 18446744073709551616. Such an integer
    // falls through to the double below and loses precision instead of being refused.
    if (std::from_chars(b, e, u).ec == std::errc{}) {
      if (positive) {
        n.kind = Number::Kind::unsigned_int, n.u = u;
      } else if (u == 0 || u > (std::uint64_t{1} << 63)) {
        // "-0" and negatives beyond i64 are floats, as the common readers keep them.
        n.kind = Number::Kind::floating, n.f = -static_cast<double>(u);
      } else {
        // Negating in unsigned arithmetic avoids signed overflow. For -5, u is 5 and 0 - u wraps
        // to the bit pattern of -5; a magnitude of exactly 2^63 becomes the lowest int64 value.
        n.kind = Number::Kind::signed_int, n.i = static_cast<std::int64_t>(0 - u);
      }
      return n;
    }
  }
  double f = 0;
  auto res = std::from_chars(b, e, f);
  // from_chars gives the same code for too large and too small and leaves f untouched, but here
  // the first is an error and the second reads as zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by where the first significant digit stands.
    std::string_view t(b, static_cast<std::size_t>(e - b));
    std::size_t ep = t.find_first_of("eE");
    std::string_view mant = t.substr(0, ep);
    long long exp10 = 0;
    if (ep != std::string_view::npos) {
      std::string_view et = t.substr(ep + 1);
      bool neg = !et.empty() && et[0] == '-';
      if (!et.empty() && (et[0] == '-' || et[0] == '+')) et.remove_prefix(1);
      // The cap keeps an exponent of any length from overflowing the sum, and is far beyond what a
      // double can hold, so the sign of the result is still right.
      for (char c : et) exp10 = std::min<long long>(exp10 * 10 + (c - '0'), 1LL << 40);
      if (neg) exp10 = -exp10;
    }
    // The value is below 10^(exp10 + lead) and at least a tenth of it: lead counts the
    // integer digits, or, after "0.", minus the zeros before the first other digit
    // (0.5e400 is as big as 5e399).
    std::size_t dot = mant.find('.');
    std::size_t int_len = dot == std::string_view::npos ? mant.size() : dot;
    long long lead = static_cast<long long>(int_len);
    if (int_len == 1 && mant[0] == '0') {
      std::string_view frac = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
      std::size_t zeros = frac.find_first_not_of('0');
      lead = zeros == std::string_view::npos ? 0 : -static_cast<long long>(zeros);
    }
    // Only values outside a double's range get here, so the sign of the estimate is enough.
    // "1e400" gives 400 + 1 and fails; "0.0001e-400" gives -400 - 3 and becomes zero.
    if (exp10 + lead > 0) return error(texts::number_out_of_range);
    f = 0;
  }
  n.kind = Number::Kind::floating;
  // The sign goes on last, so "-1e-400" yields negative zero.
  n.f = positive ? f : -f;
  return n;
}

Result<Number> TextSource::any_number() {
  bool positive = true;
  if (peek_or_null() == '-') eat(), positive = false;
  return parse_number(positive);
}

// ---- strings ---------------------------------------------------------------------------

Result<std::uint16_t> TextSource::hex_escape() {
  // With fewer than four bytes left the cursor jumps to the end, so the error is placed where the
  // text stops and not at the escape.
  if (i_ + 4 > s_.size()) {
    i_ = s_.size();
    return error(texts::eof_string);
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_digit_value(s_[i_]);
    eat();
    if (v < 0) return error(texts::invalid_escape);
    // Each digit shifts the earlier ones up by four bits: "00e9" passes through 0, 0, 0xE and ends
    // as 0xE9.
    n = static_cast<std::uint16_t>((n << 4) | v);
  }
  return n;
}

// The backslash is already eaten. Appends one whole character to out, so an escape cannot leave
// part of a UTF-8 sequence there.
Status TextSource::escape(std::string& out) {
  auto c = peek();
  if (!c) return error(texts::eof_string);
  eat();
  switch (*c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return error(texts::invalid_escape);
  }
  auto n1 = hex_escape();
  if (!n1) return err(n1.error());
  char32_t cp = *n1;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return error(texts::lone_surrogate);
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (char want : {'\\', 'u'}) {
      auto d = peek();
      if (!d) return error(texts::eof_string);
      eat();
      if (*d != static_cast<unsigned char>(want)) return error(texts::end_of_hex_escape);
    }
    auto n2 = hex_escape();
    if (!n2) return err(n2.error());
    if (*n2 < 0xDC00 || *n2 > 0xDFFF) return error(texts::lone_surrogate);
    cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
  }
  detail::append_utf8(out, cp);
  return {};
}

Status TextSource::ignore_escape() {
  auto c = peek();
  if (!c) return error(texts::eof_string);
  eat();
  switch (*c) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': return {};
    case 'u': {
      auto n = hex_escape();
      if (!n) return err(n.error());
      return {};
    }
    default: return error(texts::invalid_escape);
  }
}

// The opening quote is consumed. keep=false checks the syntax and the UTF-8 (skipped values):
// a document is refused for a broken text wherever it stands, read or not.
Result<std::string> TextSource::parse_str(bool keep) {
  std::string out;
  // Remembers where the raw text begins, since with keep off nothing is collected in out and the
  // UTF-8 check has to run on the source bytes. The returned string is then empty.
  const std::size_t start = i_;
  for (;;) {
    auto c = peek();
    if (!c) return error(texts::eof_string);
    eat();
    if (*c == '"') break;
    if (*c == '\\') {
      Status st = keep ? escape(out) : ignore_escape();
      if (!st) return err(st.error());
    } else if (*c < 0x20) {
      return error(texts::control_character);
    } else if (keep) {
      out += static_cast<char>(*c);
    }
  }
  // Escapes are ASCII and never split a sequence, so the raw text is valid when the kept one is.
  if (keep ? !detail::valid_utf8(out) : !detail::valid_utf8(s_.substr(start, i_ - 1 - start)))
    return error(texts::invalid_code_point);
  return out;
}

// parse_str(true) without keeping the text, failing where it fails. The kept text would be
// valid UTF-8 exactly when every stretch between escapes is (an escape writes whole
// characters), and that failure is told after the closing quote, as there.
Status TextSource::check_str() {
  bool valid = true;
  // Start of the current stretch of unescaped bytes, checked for UTF-8 when a quote or a backslash
  // ends it.
  std::size_t stretch = i_;
  std::string scratch;
  for (;;) {
    // Bytes that need no second look go by at once, as if eaten one by one.
    i_ = plain_run_end(s_, i_);
    auto c = peek();
    if (!c) return error(texts::eof_string);
    // Only noted here, not reported: a broken escape or a missing closing quote further on must
    // win, as it does in parse_str().
    if (*c == '"' || *c == '\\') valid = valid && is_valid_utf8(s_.substr(stretch, i_ - stretch));
    eat();
    if (*c == '"') break;
    if (*c == '\\') {
      // The escape is decoded for its failures alone, lone surrogates included. Clearing the
      // buffer each time keeps it to one character.
      scratch.clear();
      if (Status st = escape(scratch); !st) return st;
      stretch = i_;
    } else if (*c < 0x20) {
      return error(texts::control_character);
    }
  }
  if (!valid) return error(texts::invalid_code_point);
  return {};
}

// ---- type errors -----------------------------------------------------------------------

Error TextSource::peek_invalid_type(std::string_view expected) {
  // A scalar of the wrong type is read to its end, both to name it in the message and to place the
  // error on its last byte. In {"a":12} that is column 7. If the scalar is itself malformed, that
  // syntax error is returned instead.
  std::string found;
  switch (peek_or_null()) {
    case 'n': {
      eat();
      if (Status st = ident("ull"); !st) return err(st.error());
      found = "null";
      break;
    }
    case 't': {
      eat();
      if (Status st = ident("rue"); !st) return err(st.error());
      found = "boolean `true`";
      break;
    }
    case 'f': {
      eat();
      if (Status st = ident("alse"); !st) return err(st.error());
      found = "boolean `false`";
      break;
    }
    case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7':
    case '8': case '9': {
      auto n = any_number();
      if (!n) return err(n.error());
      found = describe_number(*n);
      break;
    }
    case '"': {
      eat();
      auto s = parse_str(true);
      if (!s) return err(s.error());
      found = "string " + debug_quoted(*s);
      break;
    }
    // A container is named but not entered, so the cursor stays before its bracket and the
    // position is one column short of it.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: return peek_error(texts::expected_value);
  }
  return placed(invalid_type(found, expected), position_of(i_));
}

// ---- scalars ---------------------------------------------------------------------------

Result<std::string> TextSource::string(std::string_view expected) {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  if (*c != '"') return peek_invalid_type(expected);
  eat();
  return parse_str(true);
}

Result<bool> TextSource::boolean(std::string_view expected) {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  if (*c == 't' || *c == 'f') {
    eat();
    if (Status st = ident(*c == 't' ? "rue" : "alse"); !st) return err(st.error());
    return *c == 't';
  }
  return peek_invalid_type(expected);
}

Result<Number> TextSource::number(std::string_view expected) {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  if (*c == '-' || is_digit(*c)) return any_number();
  return peek_invalid_type(expected);
}

// Asks whether the value is null. Anything else, the end of the text included, gives false with
// the value unread, so the caller can go on to read it as its real type.
Result<bool> TextSource::null() {
  if (whitespace() == 'n') {
    eat();
    if (Status st = ident("ull"); !st) return err(st.error());
    return true;
  }
  return false;
}

// ---- containers ------------------------------------------------------------------------

Result<Form> TextSource::begin_record(std::string_view expected, bool array_form) {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  if (*c != '{' && !(array_form && *c == '[')) return peek_invalid_type(expected);
  if (Status st = enter(); !st) return err(st.error());
  eat();
  return *c == '{' ? Form::object : Form::array;
}

Status TextSource::begin_seq(std::string_view expected) {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  if (*c != '[') return peek_invalid_type(expected);
  if (Status st = enter(); !st) return st;
  eat();
  return {};
}

Status TextSource::begin_map(std::string_view expected) {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  if (*c != '{') return peek_invalid_type(expected);
  if (Status st = enter(); !st) return st;
  eat();
  return {};
}

Result<std::optional<std::string>> TextSource::next_key() { return next_key(true); }

Result<std::optional<std::string>> TextSource::next_key(bool keep) {
  // The byte just behind the cursor tells whether a comma is due: no complete value ends in '{',
  // so finding one means the object was just opened. This holds only if nothing, white space
  // included, has been eaten since the opening brace.
  bool first = i_ > 0 && s_[i_ - 1] == '{';
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_object);
  // No key means the object is over. The brace stays unread for end_map() to eat.
  if (*c == '}') return std::optional<std::string>{};
  if (!first) {
    if (*c != ',') return peek_error(texts::expected_object_comma);
    eat();
    c = whitespace();
  }
  if (!c) return peek_error(texts::eof_value);
  if (*c == '}') return peek_error(texts::trailing_comma);
  if (*c != '"') return peek_error(texts::key_must_be_string);
  eat();
  if (!keep) {
    if (Status st = check_str(); !st) return err(st.error());
    // An empty string still counts as a key, so the caller's loop does not take it for the end of
    // the object.
    return std::optional<std::string>(std::string());
  }
  auto key = parse_str(true);
  if (!key) return err(key.error());
  return std::optional<std::string>(std::move(*key));
}

Status TextSource::colon() {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_object);
  if (*c != ':') return peek_error(texts::expected_colon);
  eat();
  return {};
}

Result<bool> TextSource::next_element() {
  // Same test as in next_key(), with the same condition that nothing has been eaten since the
  // bracket.
  bool first = i_ > 0 && s_[i_ - 1] == '[';
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_list);
  if (*c == ']') return false;
  if (!first) {
    if (*c != ',') return peek_error(texts::expected_list_comma);
    eat();
    c = whitespace();
  }
  if (!c) return peek_error(texts::eof_value);
  if (*c == ']') return peek_error(texts::trailing_comma);
  // The cursor is on the first byte of the element, which is not checked here: for "[,1]" this
  // returns true and the value reader refuses the comma.
  return true;
}

Status TextSource::end_seq() {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_list);
  if (*c == ']') {
    eat();
    return {};
  }
  // A comma here means the reader stopped before the list did. With two elements read from
  // [1,2,3], the error is trailing characters at the 3; for [1,2,] it is a trailing comma.
  if (*c == ',') {
    eat();
    if (whitespace() == ']') return peek_error(texts::trailing_comma);
  }
  return peek_error(texts::trailing_characters);
}

Status TextSource::end_map() {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_object);
  if (*c == '}') {
    eat();
    return {};
  }
  return peek_error(*c == ',' ? texts::trailing_comma : texts::trailing_characters);
}

Status TextSource::end_object(Status inner) {
  leave();
  // The closing brace is looked for even after a failure: a missing field is reported
  // after it, the way the common readers place it.
  bool was_placed = placed_;
  // A failed end_map() sets placed_, which would make fix() return an unplaced inner error without
  // a position; restoring the flag prevents that. When both fail, the inner error is the one
  // reported.
  Status closing = end_map();
  if (!inner) {
    placed_ = was_placed;
    return fix(std::move(inner));
  }
  return closing;
}

Status TextSource::end_array(Status inner) {
  leave();
  bool was_placed = placed_;
  // Same order as in end_object(): the bracket is eaten first, so an unplaced failure such as a
  // missing element is placed on it.
  Status closing = end_seq();
  if (!inner) {
    placed_ = was_placed;
    return fix(std::move(inner));
  }
  return closing;
}

// ---- skipped values --------------------------------------------------------------------

Status TextSource::ignore_number() {
  // Follows the grammar of parse_number() but converts nothing, so a skipped 1e999 is accepted
  // although reading it would be out of range. Any minus sign must already be eaten.
  unsigned char c = peek_or_null();
  if (c) eat();
  if (c == '0') {
    if (is_digit(peek_or_null())) return peek_error(texts::invalid_number);
  } else if (is_digit(c)) {
    while (is_digit(peek_or_null())) eat();
  } else {
    return error(texts::invalid_number);
  }
  if (peek_or_null() == '.') {
    eat();
    bool any = false;
    while (is_digit(peek_or_null())) eat(), any = true;
    if (!any) return peek_error(texts::invalid_number);
  }
  if (peek_or_null() == 'e' || peek_or_null() == 'E') {
    eat();
    if (peek_or_null() == '+' || peek_or_null() == '-') eat();
    unsigned char d = peek_or_null();
    if (d) eat();
    if (!is_digit(d)) return error(texts::invalid_number);
    while (is_digit(peek_or_null())) eat();
  }
  return {};
}

// Checks the syntax of a value nobody reads, without building it and without a depth
// limit (the open brackets are kept in a string, not on the call stack).
Status TextSource::skip() {
  // Holds the open brackets outside the innermost one, which is kept in enclosing. For [1,{"a":2}]
  // the '[' moves into frames only when '{' opens, and comes back when '}' closes.
  std::string frames;
  std::optional<char> enclosing;
  for (;;) {
    auto c = whitespace();
    if (!c) return peek_error(texts::eof_value);
    std::optional<char> opened;
    switch (*c) {
      case 'n':
      case 't':
      case 'f': {
        eat();
        if (Status st = ident(*c == 'n' ? "ull" : *c == 't' ? "rue" : "alse"); !st) return st;
        break;
      }
      case '-': {
        eat();
        if (Status st = ignore_number(); !st) return st;
        break;
      }
      case '"': {
        eat();
        auto s = parse_str(false);
        if (!s) return err(s.error());
        break;
      }
      case '[': case '{':
        if (enclosing) frames += *enclosing, enclosing.reset();
        eat();
        opened = static_cast<char>(*c);
        break;
      default:
        if (is_digit(*c)) {
          if (Status st = ignore_number(); !st) return st;
          break;
        }
        return peek_error(texts::expected_value);
    }
    // A comma may follow a finished value but not an opening bracket. Just after one, only the
    // matching close or a first item is accepted.
    bool accept_comma = false;
    char frame = 0;
    if (opened) {
      frame = *opened;
    } else if (enclosing) {
      accept_comma = true, frame = *enclosing, enclosing.reset();
    } else if (!frames.empty()) {
      accept_comma = true, frame = frames.back(), frames.pop_back();
    } else {
      // The value is finished and nothing is open around it, so the skip is complete.
      return {};
    }
    // Runs until another value is due, so that several closing brackets in a row, as in "]]}", are
    // handled without going back to the outer loop.
    for (;;) {
      auto d = whitespace();
      if (!d) return peek_error(frame == '[' ? texts::eof_list : texts::eof_object);
      if (*d == ',' && accept_comma) {
        eat();
        break;
      }
      bool closes = (*d == ']' && frame == '[') || (*d == '}' && frame == '{');
      if (!closes) {
        if (accept_comma)
          return peek_error(frame == '[' ? texts::expected_list_comma
                                         : texts::expected_object_comma);
        // Just after an opening bracket, a byte that does not close it must begin the first item.
        // It is left for the key check or the outer loop to judge.
        break;
      }
      eat();
      if (frames.empty()) return {};
      frame = frames.back(), frames.pop_back();
      accept_comma = true;
    }
    // In an object the key and colon are taken here, so the outer loop always starts on a value. A
    // closing brace after a comma fails as a key that is not a string.
    if (frame == '{') {
      auto k = whitespace();
      if (!k) return peek_error(texts::eof_object);
      if (*k != '"') return peek_error(texts::key_must_be_string);
      eat();
      if (auto s = parse_str(false); !s) return err(s.error());
      auto col = whitespace();
      if (!col) return peek_error(texts::eof_object);
      if (*col != ':') return peek_error(texts::expected_colon);
      eat();
    }
    enclosing = frame;
  }
}

// ---- untyped values --------------------------------------------------------------------

Result<nlohmann::json> TextSource::parse_any() {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  switch (*c) {
    case 'n':
    case 't':
    case 'f': {
      eat();
      std::string_view rest = *c == 'n' ? "ull" : *c == 't' ? "rue" : "alse";
      if (Status st = ident(rest); !st) return err(st.error());
      if (*c == 'n') return nlohmann::json(nullptr);
      return nlohmann::json(*c == 't');
    }
    case '"': {
      eat();
      auto s = parse_str(true);
      if (!s) return err(s.error());
      return nlohmann::json(std::move(*s));
    }
    case '[': {
      if (Status st = enter(); !st) return err(st.error());
      eat();
      nlohmann::json arr = nlohmann::json::array();
      // Failures inside the loop are held here, not returned, so that end_array() still gives back
      // the depth level and settles the error's position.
      Status inner;
      for (;;) {
        auto more = next_element();
        if (!more) { inner = err(more.error()); break; }
        if (!*more) break;
        auto v = parse_any();
        if (!v) { inner = err(v.error()); break; }
        arr.push_back(std::move(*v));
      }
      if (Status st = end_array(std::move(inner)); !st) return err(st.error());
      return arr;
    }
    case '{': {
      if (Status st = enter(); !st) return err(st.error());
      eat();
      nlohmann::json obj = nlohmann::json::object();
      Status inner;
      for (;;) {
        auto key = next_key();
        if (!key) { inner = err(key.error()); break; }
        if (!*key) break;
        // Even a missing colon leaves through end_object(), for the same reason as in the array
        // case.
        if (Status st = colon(); !st) { inner = st; break; }
        auto v = parse_any();
        if (!v) { inner = err(v.error()); break; }
        obj[**key] = std::move(*v);  // a repeated key keeps its last value
      }
      if (Status st = end_object(std::move(inner)); !st) return err(st.error());
      return obj;
    }
    default: break;
  }
  if (*c == '-' || is_digit(*c)) {
    auto n = any_number();
    if (!n) return err(n.error());
    // The kind found by the parser is kept: 5 is stored as unsigned, -5 as signed, 5.0 as a
    // double.
    switch (n->kind) {
      case Number::Kind::unsigned_int: return nlohmann::json(n->u);
      case Number::Kind::signed_int: return nlohmann::json(n->i);
      case Number::Kind::floating: return nlohmann::json(n->f);
    }
  }
  return peek_error(texts::expected_value);
}

Result<nlohmann::json> TextSource::raw() { return parse_any(); }

// parse_any step for step (the same reads, in the same order, so the same failures at the same
// places), with the values dropped as soon as they are read.
Status TextSource::check_raw() {
  auto c = whitespace();
  if (!c) return peek_error(texts::eof_value);
  switch (*c) {
    case 'n':
    case 't':
    case 'f':
      eat();
      return ident(*c == 'n' ? "ull" : *c == 't' ? "rue" : "alse");
    case '"':
      eat();
      return check_str();
    case '[': {
      if (Status st = enter(); !st) return st;
      eat();
      Status inner;
      for (;;) {
        auto more = next_element();
        if (!more) { inner = err(more.error()); break; }
        if (!*more) break;
        if (Status st = check_raw(); !st) { inner = st; break; }
      }
      return end_array(std::move(inner));
    }
    case '{': {
      if (Status st = enter(); !st) return st;
      eat();
      Status inner;
      for (;;) {
        // The key's text is not needed, but it goes through check_str() and so fails just where
        // parse_any() would.
        auto key = next_key(false);
        if (!key) { inner = err(key.error()); break; }
        if (!*key) break;
        if (Status st = colon(); !st) { inner = st; break; }
        if (Status st = check_raw(); !st) { inner = st; break; }
      }
      return end_object(std::move(inner));
    }
    default: break;
  }
  if (*c == '-' || is_digit(*c)) {
    // The number is converted although its value is dropped: 1e999 has to fail here as it does in
    // parse_any(), and ignore_number() would let it pass.
    auto n = any_number();
    if (!n) return err(n.error());
    return {};
  }
  return peek_error(texts::expected_value);
}

// The text must hold exactly one value, with nothing but white space around it. An empty text
// fails as a value cut short.
Result<nlohmann::json> parse_value(std::string_view text) {
  TextSource src(text);
  auto v = src.raw();
  if (!v) return v;
  if (Status st = src.finish(); !st) return err(st.error());
  return v;
}

// Accepts and refuses the same texts as parse_value(), with the same messages, for callers that do
// not need the result.
Status check_value(std::string_view text) {
  TextSource src(text);
  if (Status st = src.check_raw(); !st) return st;
  return src.finish();
}

}  // namespace quill::json
