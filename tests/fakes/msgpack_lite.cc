/*
 * Encodes and decodes MessagePack over in-memory strings. Writer calls append to one string and
 * return the writer so that they chain; array and map write only a count, so the caller must
 * follow with exactly that many elements or pairs. Decoding runs a recursive Reader over a view of
 * the input: value takes a tag byte and then hands over to be, bytes, ext, array or map, which all
 * move one shared position forward. A failure returns false up through the recursion and read
 * answers nullopt, so a half-filled Value never reaches the caller.
 */
#include "fakes/msgpack_lite.h"

#include <cstring>
#include <limits>

namespace quill::fakes::msgpack {

// Big-endian, highest byte first: 300 at width 2 appends 01 and then 2c. Bytes above `width` are
// dropped, so the caller picks a width that holds the value.
void Writer::be(std::uint64_t v, int width) {
  for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) out_ += char((v >> shift) & 0xff);
}

void Writer::head(std::uint8_t tag, std::uint64_t v, int width) {
  out_ += char(tag);
  be(v, width);
}

Writer& Writer::nil() {
  out_ += char(0xc0);
  return *this;
}

Writer& Writer::boolean(bool v) {
  out_ += char(v ? 0xc3 : 0xc2);
  return *this;
}

Writer& Writer::integer(std::int64_t v) {
  if (v >= 0) {
    const auto u = static_cast<std::uint64_t>(v);
    if (u <= 0x7f) {
      out_ += char(u);
    } else if (u <= 0xff) {
      head(0xcc, u, 1);
    } else if (u <= 0xffff) {
      head(0xcd, u, 2);
    } else if (u <= 0xffffffff) {
      head(0xce, u, 4);
    } else {
      head(0xcf, u, 8);
    }
  } else if (v >= -32) {
    // The low byte of the two's complement value is already the one-byte form: -1 gives ff and -32
    // gives e0.
    out_ += char(static_cast<std::uint8_t>(v));
  } else if (v >= -128) {
    // Casting to the unsigned type of the same width keeps the sign bits inside that width, so -33
    // is written as d0 df.
    head(0xd0, static_cast<std::uint8_t>(v), 1);
  } else if (v >= -32768) {
    head(0xd1, static_cast<std::uint16_t>(v), 2);
  } else if (v >= std::numeric_limits<std::int32_t>::min()) {
    head(0xd2, static_cast<std::uint32_t>(v), 4);
  } else {
    head(0xd3, static_cast<std::uint64_t>(v), 8);
  }
  return *this;
}

Writer& Writer::str(std::string_view s) {
  const std::size_t n = s.size();
  if (n <= 31) {
    out_ += char(0xa0 | n);
  } else if (n <= 0xff) {
    head(0xd9, n, 1);
  } else if (n <= 0xffff) {
    head(0xda, n, 2);
  } else {
    head(0xdb, n, 4);
  }
  out_.append(s);
  return *this;
}

// Binary has no one-byte header as short strings do, so even empty input takes two bytes, c4 00.
Writer& Writer::bin(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n <= 0xff) {
    head(0xc4, n, 1);
  } else if (n <= 0xffff) {
    head(0xc5, n, 2);
  } else {
    head(0xc6, n, 4);
  }
  out_.append(bytes);
  return *this;
}

Writer& Writer::array(std::size_t n) {
  if (n <= 15) {
    out_ += char(0x90 | n);
  } else if (n <= 0xffff) {
    head(0xdc, n, 2);
  } else {
    head(0xdd, n, 4);
  }
  return *this;
}

Writer& Writer::map(std::size_t n) {
  if (n <= 15) {
    out_ += char(0x80 | n);
  } else if (n <= 0xffff) {
    head(0xde, n, 2);
  } else {
    head(0xdf, n, 4);
  }
  return *this;
}

Writer& Writer::timestamp(std::int64_t seconds, std::uint32_t nanoseconds) {
  // timestamp 96: fixed-length form that holds any instant.
  head(0xc7, 12, 1);
  // The type byte, -1 as a signed byte, is not counted in the length of 12, which covers only the
  // 4 nanosecond and 8 second bytes after it.
  out_ += char(0xff);
  be(nanoseconds, 4);
  be(static_cast<std::uint64_t>(seconds), 8);
  return *this;
}

const Value& Value::at(std::size_t n) const {
  // Static, so the returned reference outlives the call and lookups can be chained: a wrong shape
  // anywhere along at(3).at(1) ends in nil.
  static const Value kNil;
  return kind == Kind::array && n < items.size() ? items[n] : kNil;
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}

  bool value(Value& v, int depth) {
    // The outermost value has depth 0, so a value at depth 64 is still read and one at depth 65 is
    // refused. This bounds the recursion whatever the input says.
    if (depth > 64 || p_ >= b_.size()) return false;
    const auto t = static_cast<std::uint8_t>(b_[p_++]);
    if (t <= 0x7f) return integer(v, t);
    if (t >= 0xe0) return integer(v, static_cast<std::int8_t>(t));
    if ((t & 0xf0) == 0x80) return map(v, t & 0x0f, depth);
    if ((t & 0xf0) == 0x90) return array(v, t & 0x0f, depth);
    if ((t & 0xe0) == 0xa0) return bytes(v, Value::Kind::str, t & 0x1f);
    std::uint64_t n = 0;
    switch (t) {
      case 0xc0: v.kind = Value::Kind::nil; return true;
      case 0xc2: case 0xc3: v.kind = Value::Kind::boolean; v.b = t == 0xc3; return true;
      case 0xc4: return be(n, 1) && bytes(v, Value::Kind::bin, n);
      case 0xc5: return be(n, 2) && bytes(v, Value::Kind::bin, n);
      case 0xc6: return be(n, 4) && bytes(v, Value::Kind::bin, n);
      case 0xc7: return be(n, 1) && ext(v, n);
      case 0xc8: return be(n, 2) && ext(v, n);
      case 0xc9: return be(n, 4) && ext(v, n);
      case 0xca: {
        if (!be(n, 4)) return false;
        float f;
        const auto u = static_cast<std::uint32_t>(n);
        // Copies the bit pattern rather than converting the number; be has already put the bytes
        // into host order.
        std::memcpy(&f, &u, 4);
        v.kind = Value::Kind::floating, v.f = f;
        return true;
      }
      case 0xcb: {
        if (!be(n, 8)) return false;
        std::memcpy(&v.f, &n, 8);
        v.kind = Value::Kind::floating;
        return true;
      }
      case 0xcc: return be(n, 1) && integer(v, std::int64_t(n));
      case 0xcd: return be(n, 2) && integer(v, std::int64_t(n));
      case 0xce: return be(n, 4) && integer(v, std::int64_t(n));
      case 0xcf:
        // Checked before the cast, since a larger value would turn negative in the signed field.
        return be(n, 8) && n <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) &&
               integer(v, std::int64_t(n));
      // The narrow cast brings the sign back: df is read as 223 and becomes -33.
      case 0xd0: return be(n, 1) && integer(v, std::int8_t(n));
      case 0xd1: return be(n, 2) && integer(v, std::int16_t(n));
      case 0xd2: return be(n, 4) && integer(v, std::int32_t(n));
      case 0xd3: return be(n, 8) && integer(v, std::int64_t(n));
      case 0xd4: return ext(v, 1);
      case 0xd5: return ext(v, 2);
      case 0xd6: return ext(v, 4);
      case 0xd7: return ext(v, 8);
      case 0xd8: return ext(v, 16);
      case 0xd9: return be(n, 1) && bytes(v, Value::Kind::str, n);
      case 0xda: return be(n, 2) && bytes(v, Value::Kind::str, n);
      case 0xdb: return be(n, 4) && bytes(v, Value::Kind::str, n);
      case 0xdc: return be(n, 2) && array(v, n, depth);
      case 0xdd: return be(n, 4) && array(v, n, depth);
      case 0xde: return be(n, 2) && map(v, n, depth);
      case 0xdf: return be(n, 4) && map(v, n, depth);
      default: return false;  // 0xc1 is never used
    }
  }

  std::size_t used() const { return p_; }

 private:
  bool be(std::uint64_t& n, int width) {
    // Compares with what is left instead of adding to p_, which cannot wrap because p_ never
    // passes the end.
    if (b_.size() - p_ < std::size_t(width)) return false;
    n = 0;
    for (int k = 0; k < width; ++k) n = (n << 8) | static_cast<std::uint8_t>(b_[p_++]);
    return true;
  }
  static bool integer(Value& v, std::int64_t i) {
    v.kind = Value::Kind::integer, v.i = i;
    return true;
  }
  bool bytes(Value& v, Value::Kind kind, std::uint64_t n) {
    if (b_.size() - p_ < n) return false;
    v.kind = kind, v.s.assign(b_.substr(p_, n));
    p_ += n;
    return true;
  }
  // The type byte sits between the length and the data and is not part of `n`.
  bool ext(Value& v, std::uint64_t n) {
    if (p_ >= b_.size()) return false;
    v.ext_type = static_cast<std::int8_t>(b_[p_++]);
    return bytes(v, Value::Kind::ext, n);
  }
  bool array(Value& v, std::uint64_t n, int depth) {
    // Every element takes at least one byte: a count beyond what is left is a lie.
    if (n > b_.size() - p_) return false;
    v.kind = Value::Kind::array;
    v.items.resize(n);
    for (auto& item : v.items)
      if (!value(item, depth + 1)) return false;
    return true;
  }
  bool map(Value& v, std::uint64_t n, int depth) {
    // A pair takes at least two bytes. Dividing what is left, rather than doubling `n`, avoids
    // overflow, and the check precedes the resize so that a false count allocates nothing.
    if (n > (b_.size() - p_) / 2) return false;
    v.kind = Value::Kind::map;
    v.entries.resize(n);
    for (auto& [key, val] : v.entries)
      if (!value(key, depth + 1) || !value(val, depth + 1)) return false;
    return true;
  }

  std::string_view b_;
  std::size_t p_ = 0;
};

}  // namespace

std::optional<Value> read(std::string_view bytes, std::size_t* used) {
  Reader r(bytes);
  Value v;
  // Bytes after the first value are no error; `used` tells the caller where they begin, and it is
  // left untouched on failure.
  if (!r.value(v, 0)) return std::nullopt;
  if (used) *used = r.used();
  return v;
}

}  // namespace quill::fakes::msgpack
