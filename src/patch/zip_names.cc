#include "patch/zip_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>

#include "patch/texts.h"

namespace quill::patch {
namespace {

std::uint64_t le(const char* p, int bytes) { return little_endian(p, bytes); }

class File {
 public:
  explicit File(const std::filesystem::path& p) : fd_(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ >= 0) size_ = static_cast<std::uint64_t>(std::max<off_t>(::lseek(fd_, 0, SEEK_END), 0));
  }
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const { return size_; }
  // Exactly n bytes at off, or nothing.
  std::optional<std::string> at(std::uint64_t off, std::uint64_t n) const {
    if (off > size_ || n > size_ - off) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
      ssize_t got = ::pread(fd_, out.data() + done, out.size() - done,
                            static_cast<off_t>(off + done));
      if (got <= 0) return std::nullopt;
      done += static_cast<std::size_t>(got);
    }
    return out;
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

constexpr std::uint64_t kEndRecord = 22;
constexpr std::uint32_t kNoValue = 0xffffffff;

struct Directory {
  std::uint64_t declared_start;  // as the end records say
  std::uint64_t end_record;      // where the last end record begins
};

// Where the central directory is said to start: the last end record decides, its Zip64 locator
// (when it has a valid one) overriding the 32-bit offset, as the zip reader has it.
std::optional<Directory> declared_directory(const File& f) {
  if (f.size() < kEndRecord) return std::nullopt;
  const std::uint64_t span = std::min<std::uint64_t>(f.size(), 65535 + kEndRecord);
  auto tail = f.at(f.size() - span, span);
  if (!tail) return std::nullopt;
  for (std::uint64_t i = span - kEndRecord + 1; i-- > 0;) {
    const char* p = tail->data() + i;
    if (std::string_view(p, 4) != std::string_view("PK\5\6", 4)) continue;
    const std::uint64_t end_at = f.size() - span + i;
    if (i >= 20 && std::string_view(p - 20, 4) == std::string_view("PK\6\7", 4)) {
      if (auto rec = f.at(le(p - 20 + 8, 8), 56);
          rec && std::string_view(rec->data(), 4) == std::string_view("PK\6\6", 4))
        return Directory{le(rec->data() + 48, 8), end_at};
    }
    const std::uint64_t size = le(p + 12, 4), offset = le(p + 16, 4);
    if (offset + size > end_at) return std::nullopt;
    return Directory{offset, end_at};
  }
  return std::nullopt;
}

// Data put before the archive shifts every offset; the first directory signature at or after
// the declared start tells by how much.
std::optional<std::uint64_t> directory_start(const File& f, std::uint64_t declared) {
  constexpr std::uint64_t kChunk = 1 << 16;
  for (std::uint64_t at = declared; at < f.size(); at += kChunk) {
    auto piece = f.at(at, std::min(kChunk + 3, f.size() - at));
    if (!piece) return std::nullopt;
    for (std::size_t i = 0; i + 4 <= piece->size(); ++i) {
      std::string_view sig(piece->data() + i, 4);
      if (sig == std::string_view("PK\1\2", 4) || sig == std::string_view("PK\5\6", 4) ||
          sig == std::string_view("PK\6\6", 4))
        return at + i;
    }
  }
  return std::nullopt;
}

// The local header offset a central record gives, its Zip64 extra field consulted when the
// 32-bit field is saturated.
std::optional<std::uint64_t> local_offset(const char* rec, std::string_view extra) {
  std::uint64_t offset = le(rec + 42, 4);
  if (offset != kNoValue) return offset;
  while (extra.size() >= 4) {
    const std::uint64_t id = le(extra.data(), 2), n = le(extra.data() + 2, 2);
    if (n > extra.size() - 4) return std::nullopt;
    std::string_view data = extra.substr(4, n);
    if (id == 1) {
      std::size_t skip = (le(rec + 24, 4) == kNoValue ? 8 : 0) + (le(rec + 20, 4) == kNoValue ? 8 : 0);
      if (data.size() < skip + 8) return std::nullopt;
      return le(data.data() + skip, 8);
    }
    extra.remove_prefix(4 + n);
  }
  return std::nullopt;
}

bool has_unicode_path(std::string_view extra) {
  while (extra.size() >= 4) {
    const std::uint64_t id = le(extra.data(), 2), n = le(extra.data() + 2, 2);
    if (n > extra.size() - 4) return false;
    if (id == 0x7075) return true;
    extra.remove_prefix(4 + n);
  }
  return false;
}

std::string up_to_nul(std::string_view name) { return std::string(name.substr(0, name.find('\0'))); }

// Names as the zip reader compares them: either slash, no trailing one (it adds one to folders).
std::string comparable(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

Result<ZipNameCheck> ZipNameCheck::read(const std::filesystem::path& archive) {
  const auto unreadable = [] { return err(std::string(texts::kZipDirectoryUnreadable)); };
  File f(archive);
  if (!f.ok()) return unreadable();
  auto dir = declared_directory(f);
  if (!dir) return unreadable();
  auto start = directory_start(f, dir->declared_start);
  if (!start || *start > dir->end_record) return unreadable();
  const std::uint64_t shift = *start - dir->declared_start;
  // Read whole: a build of many thousand files would otherwise cost as many reads.
  auto bytes = f.at(*start, dir->end_record - *start + 4);
  if (!bytes) return unreadable();
  const std::string_view cd(*bytes);

  std::map<std::uint64_t, Member> by_offset;
  bool shared_header = false;
  for (std::size_t at = 0; cd.substr(at, 4) == std::string_view("PK\1\2", 4);) {
    if (cd.size() - at < 46) return unreadable();
    const char* rec = cd.data() + at;
    const std::size_t name_len = le(rec + 28, 2), extra_len = le(rec + 30, 2),
                      comment_len = le(rec + 32, 2);
    if (cd.size() - at - 46 < name_len + extra_len) return unreadable();
    const std::string_view name = cd.substr(at + 46, name_len);
    auto offset = local_offset(rec, cd.substr(at + 46 + name_len, extra_len));
    if (!offset) return unreadable();
    Member& m = by_offset[*offset + shift];
    m.offset = *offset + shift;
    m.nul = m.nul || name.find('\0') != std::string_view::npos;
    m.name = up_to_nul(name);
    const std::size_t record_len = 46 + name_len + extra_len + comment_len;
    if (cd.size() - at < record_len) return unreadable();
    shared_header = shared_header || !m.record.empty();
    m.record = std::string(cd.substr(at, record_len));
    at += record_len;
  }
  // The zip reader takes each member's name from its local header, and from a Unicode Path
  // field (0x7075) among that header's extra fields when there is one.
  constexpr std::uint64_t kHead = 30, kUsual = 512;
  for (auto& [offset, m] : by_offset) {
    auto head = f.at(offset, std::min(kHead + kUsual, f.size() - std::min(offset, f.size())));
    if (!head || head->size() < kHead ||
        std::string_view(head->data(), 4) != std::string_view("PK\3\4", 4))
      continue;
    const std::uint64_t len = le(head->data() + 26, 2), extra_len = le(head->data() + 28, 2);
    std::optional<std::string> local;
    if (kHead + len + extra_len <= head->size())
      local = head->substr(kHead, len + extra_len);
    else
      local = f.at(offset + kHead, len + extra_len);
    if (!local) continue;
    const std::string_view name = std::string_view(*local).substr(0, len);
    m.nul = m.nul || name.find('\0') != std::string_view::npos;
    m.name = up_to_nul(name);
    m.renamed = has_unicode_path(std::string_view(*local).substr(len));
    m.local = head->substr(0, kHead) + *local;
  }
  std::vector<Member> members;
  for (auto& [offset, m] : by_offset) members.push_back(std::move(m));
  ZipNameCheck check(std::move(members));
  check.directory_start_ = *start;
  check.shift_ = shift;
  check.shared_header_ = shared_header;
  return check;
}

namespace {

void put(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

}  // namespace

std::string ZipNameCheck::subset(const std::vector<std::size_t>& members) const {
  std::string out;
  for (std::size_t i : members) out += members_[i].record;
  const std::uint64_t count = members.size(), size = out.size(), offset = directory_start_;
  const bool zip64 = count >= 0xffff || size >= kNoValue || offset >= kNoValue;
  if (zip64) {
    const std::uint64_t record_at = offset + size;
    out += std::string("PK\6\6", 4);
    put(out, 44, 8);
    put(out, 45, 2);
    put(out, 45, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, count, 8);
    put(out, count, 8);
    put(out, size, 8);
    put(out, offset, 8);
    out += std::string("PK\6\7", 4);
    put(out, 0, 4);
    put(out, record_at, 8);
    put(out, 1, 4);
  }
  out += std::string("PK\5\6", 4);
  put(out, 0, 2);
  put(out, 0, 2);
  put(out, zip64 ? 0xffff : count, 2);
  put(out, zip64 ? 0xffff : count, 2);
  put(out, zip64 ? kNoValue : size, 4);
  put(out, zip64 ? kNoValue : offset, 4);
  put(out, 0, 2);
  return out;
}

ZipNameCheck::ZipNameCheck(std::vector<Member> members) : members_(std::move(members)) {
  any_nul_ = std::any_of(members_.begin(), members_.end(), [](const Member& m) { return m.nul; });
  if (!any_nul_) return;
  for (std::size_t i = 0; i < members_.size(); ++i)
    by_name_[comparable(members_[i].name)].at.push_back(i);
}

// The first member at or after next_ whose name compares equal. Each index place is passed
// once over all calls, as next_ only grows.
std::optional<std::size_t> ZipNameCheck::next_named(const std::string& name) {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  Later& later = it->second;
  while (later.passed < later.at.size() && later.at[later.passed] < next_) {
    ++later.passed;
    ++work_;
  }
  if (later.passed == later.at.size()) return std::nullopt;
  return later.at[later.passed];
}

bool ZipNameCheck::skip(std::string_view given_name) {
  if (!any_nul_) return false;
  const std::string want = comparable(given_name);
  // The reader yields one entry per local header, by offset: the member at this place, unless
  // the name it gave belongs to neither that member's stored name nor its Unicode Path field.
  if (next_ < members_.size()) {
    const Member& m = members_[next_];
    ++work_;
    if (m.renamed || comparable(m.name) == want) {
      ++next_;
      return m.nul;
    }
  }
  // Else the next member of that name; with none, it cannot be told which member this is.
  if (auto at = next_named(want)) {
    next_ = *at + 1;
    return members_[*at].nul;
  }
  return true;
}

}  // namespace quill::patch
