/*
 * Turns URL text into a Url and writes it out again. Url::parse cleans the input and hands it to a
 * Parser, whose run moves p_ over the text while step acts on state_ and leaves the authority and
 * path states to step_authority and step_path. The states gather bytes in buffer_ and store
 * finished pieces in url_ in normalised form, so href and the other readers mostly join strings. A
 * state that wants its successor to see the same character moves p_ back before the loop advances
 * it. The append methods encode new pieces to fit that stored form.
 */
#include "util/url/url.h"

#include "util/url/host.h"

namespace quill::url {
namespace {

// Lies outside 0 to 255, so no input byte, not even 0xFF, is taken for the end.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// Only s is folded; lower_text must already be in lower case.
bool equals_lower(std::string_view s, std::string_view lower_text) {
  if (s.size() != lower_text.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (lower(static_cast<unsigned char>(s[i])) != lower_text[i]) return false;
  }
  return true;
}

bool single_dot(std::string_view s) { return s == "." || equals_lower(s, "%2e"); }

// Escaped dots count as dots, so "/a/%2E%2E/b" shortens to "/b" just as "/a/../b" does.
bool double_dot(std::string_view s) {
  return s == ".." || equals_lower(s, ".%2e") || equals_lower(s, "%2e.") ||
         equals_lower(s, "%2e%2e");
}

// Accepts "C:" and "C|"; step_path turns the bar into a colon when it stores the first segment of
// a file path.
bool drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool normalized_drive_letter(std::string_view s) { return drive_letter(s) && s[1] == ':'; }

// The letter must fill a whole segment: "C:" and "C:/x" match, "C:x" does not.
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
std::string clean_input(std::string_view in) {
  size_t b = 0;
  size_t e = in.size();
  while (b < e && static_cast<unsigned char>(in[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(in[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (size_t i = b; i < e; ++i) {
    if (in[i] != '\t' && in[i] != '\n' && in[i] != '\r') out += in[i];
  }
  return out;
}

}  // namespace

// Expects the scheme in lower case, as the parser stores it. "file" and schemes that are not
// special have no default.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The basic URL parser's state machine, without state overrides (no setters here).
class Parser {
 public:
  // The input is owned, but base is only borrowed and must outlive run.
  Parser(std::string input, const Url* base) : in_(std::move(input)), base_(base) {}

  // The end of input is a step of its own, in which c() gives kEof and the state can flush its
  // buffer. The end test looks at p_ after the step, so a state that moved back keeps the loop
  // going and its successor sees the end too. The result is moved out, so a Parser can run only
  // once.
  std::optional<Url> run() {
    for (;; ++p_) {
      if (!step()) return std::nullopt;
      if (p_ >= static_cast<long>(in_.size())) break;
    }
    return std::move(url_);
  }

 private:
  enum class State {
    SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
    RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
    Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
  };

  int c() const { return at(p_); }
  // The unsigned cast keeps bytes from 0x80 up positive. An index out of range gives kEof, so
  // looking ahead needs no bounds test.
  int at(long i) const {
    return i >= 0 && i < static_cast<long>(in_.size()) ? static_cast<unsigned char>(in_[i]) : kEof;
  }
  std::string_view rest() const {  // from the character after c
    long from = p_ + 1;
    return from < static_cast<long>(in_.size()) ? std::string_view(in_).substr(from) : std::string_view();
  }
  std::string_view from_here() const {
    return p_ < static_cast<long>(in_.size()) ? std::string_view(in_).substr(p_) : std::string_view();
  }
  // Reads url_.scheme_, so the scheme must be stored before special, slash or end_of_authority is
  // asked.
  bool special() const { return special_scheme(url_.scheme_); }
  bool slash(int ch) const { return ch == '/' || (special() && ch == '\\'); }
  bool end_of_authority(int ch) const { return ch == kEof || ch == '?' || ch == '#' || slash(ch); }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && normalized_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }

  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  bool step();
  bool step_authority();
  bool step_path();

  std::string in_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Signed, because stepping back from the first character, or starting over, puts it at -1.
  long p_ = 0;
  // Empty at each change of state, except that SchemeStart leaves the first letter to Scheme and
  // FileHost may leave a drive letter to Path.
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

bool Parser::step() {
  const int ch = c();
  switch (state_) {
    case State::SchemeStart:
      if (is_alpha(ch)) {
        buffer_ += lower(ch);
        state_ = State::Scheme;
      } else {
        state_ = State::NoScheme;
        --p_;
      }
      return true;

    case State::Scheme:
      if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
        buffer_ += lower(ch);
      } else if (ch == ':') {
        url_.scheme_ = std::move(buffer_);
        buffer_.clear();
        if (url_.scheme_ == "file") {
          state_ = State::File;
        } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (at(p_ + 1) == '/') {
          // The first slash is skipped here, so the next state looks at what follows it: a second
          // slash opens an authority, anything else is path.
          state_ = State::PathOrAuthority;
          ++p_;
        } else {
          url_.opaque_path_ = true;
          state_ = State::OpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::NoScheme;
        // The text had no scheme after all, so the loop's increment restarts it at the first
        // character: "a/b" is read again as a reference.
        p_ = -1;
      }
      return true;

    case State::NoScheme:
      // A reference needs a base, and a base with an opaque path can take nothing but a fragment.
      if (!base_ || (base_->opaque_path_ && ch != '#')) return false;
      if (base_->opaque_path_) {
        url_.scheme_ = base_->scheme_;
        url_.opaque_path_ = true;
        url_.opaque_ = base_->opaque_;
        url_.query_ = base_->query_;
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else {
        state_ = base_->scheme_ == "file" ? State::File : State::Relative;
        --p_;
      }
      return true;

    case State::SpecialRelativeOrAuthority:
      if (ch == '/' && at(p_ + 1) == '/') {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::Relative;
        --p_;
      }
      return true;

    case State::PathOrAuthority:
      if (ch == '/') {
        state_ = State::Authority;
      } else {
        state_ = State::Path;
        --p_;
      }
      return true;

    case State::Relative:
      // Must come before slash(ch), which treats a backslash as a slash only for special schemes.
      url_.scheme_ = base_->scheme_;
      if (slash(ch)) {
        state_ = State::RelativeSlash;
      } else {
        copy_authority_from_base();
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (ch == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (ch == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (ch != kEof) {
          url_.query_.reset();
          shorten_path();
          state_ = State::Path;
          --p_;
        }
      }
      return true;

    case State::RelativeSlash:
      if (special() && (ch == '/' || ch == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (ch == '/') {
        state_ = State::Authority;
      } else {
        // One slash keeps the base's authority but none of its path, so the new path starts at the
        // root.
        copy_authority_from_base();
        state_ = State::Path;
        --p_;
      }
      return true;

    case State::SpecialAuthoritySlashes:
      state_ = State::SpecialAuthorityIgnoreSlashes;
      if (ch == '/' && at(p_ + 1) == '/') {
        ++p_;
      } else {
        --p_;
      }
      return true;

    case State::SpecialAuthorityIgnoreSlashes:
      if (ch != '/' && ch != '\\') {
        state_ = State::Authority;
        --p_;
      }
      return true;

    case State::File:
      // Set here as well because NoScheme comes to this state without having stored a scheme.
      url_.scheme_ = "file";
      url_.host_ = "";
      if (ch == '/' || ch == '\\') {
        state_ = State::FileSlash;
      } else if (base_ && base_->scheme_ == "file") {
        url_.host_ = base_->host_;
        url_.path_ = base_->path_;
        url_.query_ = base_->query_;
        if (ch == '?') {
          url_.query_ = "";
          state_ = State::Query;
        } else if (ch == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        } else if (ch != kEof) {
          url_.query_.reset();
          // A reference that begins with a drive letter replaces the base's whole path; otherwise
          // only the last segment goes.
          if (!starts_with_drive_letter(from_here())) {
            shorten_path();
          } else {
            url_.path_.clear();
          }
          state_ = State::Path;
          --p_;
        }
      } else {
        state_ = State::Path;
        --p_;
      }
      return true;

    case State::FileSlash:
      if (ch == '/' || ch == '\\') {
        state_ = State::FileHost;
      } else {
        if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          if (!starts_with_drive_letter(from_here()) && !base_->path_.empty() &&
              normalized_drive_letter(base_->path_[0])) {
            url_.path_.push_back(base_->path_[0]);
          }
        }
        state_ = State::Path;
        --p_;
      }
      return true;

    case State::FileHost:
      if (ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#') {
        --p_;
        if (drive_letter(buffer_)) {
          state_ = State::Path;  // the buffer is the path's first segment
        } else if (buffer_.empty()) {
          url_.host_ = "";
          state_ = State::PathStart;
        } else {
          auto host = parse_host(buffer_, true);
          if (!host) return false;
          // "localhost" and an empty host are stored alike, so both spellings compare equal.
          url_.host_ = *host == "localhost" ? "" : *host;
          buffer_.clear();
          state_ = State::PathStart;
        }
      } else {
        buffer_ += static_cast<char>(ch);
      }
      return true;

    case State::PathStart:
      if (special()) {
        state_ = State::Path;
        if (ch != '/' && ch != '\\') --p_;
      } else if (ch == '?') {
        url_.query_ = "";
        state_ = State::Query;
      } else if (ch == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (ch != kEof) {
        state_ = State::Path;
        if (ch != '/') --p_;
      }
      return true;

    case State::OpaquePath:
      if (ch == '?') {
        url_.query_ = "";
        state_ = State::Query;
      } else if (ch == '#') {
        url_.fragment_ = "";
        state_ = State::Fragment;
      } else if (ch == ' ' && (at(p_ + 1) == '?' || at(p_ + 1) == '#')) {
        // A space right before the query or fragment would be lost as trailing space on a
        // reparse, so it is written escaped.
        url_.opaque_ += "%20";
      } else if (ch != kEof) {
        url_.opaque_ += percent_encode(std::string(1, static_cast<char>(ch)), EncodeSet::C0Control);
      }
      return true;

    // Each way into this state must set query_ first, since it is dereferenced here. The text is
    // encoded in one go at '#' or the end.
    case State::Query:
      if (ch == kEof || ch == '#') {
        *url_.query_ += percent_encode(buffer_, special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
        buffer_.clear();
        if (ch == '#') {
          url_.fragment_ = "";
          state_ = State::Fragment;
        }
      } else {
        buffer_ += static_cast<char>(ch);
      }
      return true;

    case State::Fragment:
      // A further '#' is ordinary text here: "#a#b" stores "a#b".
      if (ch != kEof) {
        *url_.fragment_ += percent_encode(std::string(1, static_cast<char>(ch)), EncodeSet::Fragment);
      }
      return true;

    case State::Authority:
    case State::Host:
    case State::Port:
      return step_authority();

    case State::Path:
      return step_path();
  }
  return false;
}

bool Parser::step_authority() {
  const int ch = c();
  if (state_ == State::Authority) {
    if (ch == '@') {
      // An earlier '@' turns out to belong to the credentials, so it is put back in escaped form:
      // "a@b@h" gives the user name "a%40b" and the host "h".
      if (at_sign_seen_) buffer_ = "%40" + buffer_;
      at_sign_seen_ = true;
      for (char b : buffer_) {
        // Only the first ':' separates; later ones are encoded, so "u:p:q@" gives the password
        // "p%3Aq". The flag outlives the '@', so text before a later '@' joins the password too.
        if (b == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        std::string encoded = percent_encode(std::string_view(&b, 1), EncodeSet::Userinfo);
        (password_token_seen_ ? url_.password_ : url_.username_) += encoded;
      }
      buffer_.clear();
    } else if (end_of_authority(ch)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      // Goes back to just before the buffered text, so that Host reads it again. The buffer was
      // emptied at the last '@', so credentials are not reread.
      p_ -= static_cast<long>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::Host;
    } else {
      buffer_ += static_cast<char>(ch);
    }
    return true;
  }

  if (state_ == State::Host) {
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" only the last one starts the
    // port.
    if (ch == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      auto host = parse_host(buffer_, special());
      if (!host) return false;
      url_.host_ = std::move(*host);
      buffer_.clear();
      state_ = State::Port;
    } else if (end_of_authority(ch)) {
      --p_;
      // A special scheme cannot do without a host; for other schemes parse_host decides about the
      // empty text.
      if (special() && buffer_.empty()) return false;
      auto host = parse_host(buffer_, special());
      if (!host) return false;
      url_.host_ = std::move(*host);
      buffer_.clear();
      state_ = State::PathStart;
    } else {
      if (ch == '[') inside_brackets_ = true;
      if (ch == ']') inside_brackets_ = false;
      buffer_ += static_cast<char>(ch);
    }
    return true;
  }

  // Port
  if (is_digit(ch)) {
    buffer_ += static_cast<char>(ch);
    return true;
  }
  if (!end_of_authority(ch)) return false;
  // A colon with no digits is accepted and leaves the port unset.
  if (!buffer_.empty()) {
    unsigned long port = 0;
    for (char d : buffer_) {
      port = port * 10 + (d - '0');  // leading zeros are allowed
      // Testing after each digit keeps the number small, so a long run of digits cannot overflow
      // it.
      if (port > 65535) return false;
    }
    if (default_port(url_.scheme_) == port) {
      url_.port_.reset();
    } else {
      url_.port_ = static_cast<uint16_t>(port);
    }
    buffer_.clear();
  }
  state_ = State::PathStart;
  --p_;
  return true;
}

bool Parser::step_path() {
  const int ch = c();
  if (ch == kEof || slash(ch) || ch == '?' || ch == '#') {
    bool at_slash = slash(ch);
    if (double_dot(buffer_)) {
      shorten_path();
      // Dots at the end of a path leave a trailing slash: "/a/b/.." gives the segments "a" and "",
      // written "/a/".
      if (!at_slash) url_.path_.emplace_back();
    } else if (single_dot(buffer_)) {
      if (!at_slash) url_.path_.emplace_back();
    } else {
      // Only the first segment of a file path can be a drive, so "C|" becomes "C:" there and stays
      // as it is elsewhere.
      if (url_.scheme_ == "file" && url_.path_.empty() && drive_letter(buffer_)) buffer_[1] = ':';
      url_.path_.push_back(std::move(buffer_));
    }
    buffer_.clear();
    if (ch == '?') {
      url_.query_ = "";
      state_ = State::Query;
    } else if (ch == '#') {
      url_.fragment_ = "";
      state_ = State::Fragment;
    }
  } else {
    char b = static_cast<char>(ch);
    // '%' is not in the Path set, so escapes in the input survive and the dot tests can still
    // recognise "%2e".
    buffer_ += percent_encode(std::string_view(&b, 1), EncodeSet::Path);
  }
  return true;
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  return Parser(clean_input(input), base).run();
}

bool Url::is_special() const { return special_scheme(scheme_); }

std::optional<uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

// The port appears only when it differs from the default, because the parser resets port_
// otherwise.
std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::port() const { return port_ ? std::to_string(*port_) : ""; }

std::string Url::pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// A bare '?' gives "" here, though href still writes it; hash treats a bare '#' the same way.
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }
std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : ""; }

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) out += ":" + password_;
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // For example, the segments "" and "y" under scheme "x" are written "x:/.//y", and parsing
    // that drops the dot again.
    out += "/.";  // keeps "//x" in the path from reading as a host
  }
  out += pathname();
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (scheme_ == "blob") {
    // A blob URL belongs to the web origin that made it, written as its path.
    auto inner = Url::parse(pathname());
    // The scheme test also stops the recursion, since a blob URL inside a blob URL gives "null".
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (!is_special() || scheme_ == "file") return "null";
  return scheme_ + "://" + host();
}

void Url::pop_empty_path_segment() {
  if (!opaque_path_ && !path_.empty() && path_.back().empty()) path_.pop_back();
}

bool Url::append_path_segment(std::string_view value) {
  if (opaque_path_ || value == "." || value == "..") return false;
  std::string segment;
  for (char ch : value) {
    // These are absent from the Path set and need the wider one. Encoding '%' also keeps "%2e%2e"
    // from being read as dots later: it is stored as "%252e%252e".
    if (ch == '/' || ch == '%' || (ch == '\\' && is_special())) {
      segment += percent_encode(std::string_view(&ch, 1), EncodeSet::Component);
    } else {
      segment += percent_encode(std::string_view(&ch, 1), EncodeSet::Path);
    }
  }
  path_.push_back(std::move(segment));
  return true;
}

void Url::append_query_pair(std::string_view name, std::string_view value) {
  std::string pair = form_encode_component(name) + "=" + form_encode_component(value);
  // A bare '?' counts as no query, so the first pair gets no leading '&'.
  if (query_ && !query_->empty()) {
    *query_ += "&" + pair;
  } else {
    query_ = std::move(pair);
  }
}

}  // namespace quill::url
