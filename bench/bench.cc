// Throughput of the download, extraction and patch paths against the reference tools, on this
// machine, in one run. Not a test: it prints figures and ratios.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <bzlib.h>

#include "download/archive_stream.h"
#include "download/fetch.h"
#include "download/zip_extract.h"
#include "patch/bspatch.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

int run_tool(const std::vector<std::string>& argv) {
  // The child drops its standard output but keeps standard error, so a tool's complaints stay
  // visible. A program that can't be started gives 127, as in a shell, and one killed by a signal
  // gives -1.
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double time_tool(const std::vector<std::string>& argv) {
  // The time covers starting the process and waiting for its exit as well as its work. A failed
  // tool ends the benchmark, since its time would mean nothing.
  auto t = Clock::now();
  if (run_tool(argv) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return seconds_since(t);
}

// Text that deflate can shrink somewhat, like real game data.
void fill(std::string& s, std::uint64_t& state) {
  // There are 64 symbols, so each byte carries about 6 bits of information and deflate can bring
  // the text down to roughly three quarters of its size.
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (auto& c : s) {
    // A xorshift step. The state must not be zero, because zero stays zero and would give nothing
    // but "A". It is passed by reference, so successive calls continue one sequence and the same
    // seed gives the same bytes.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = kAlphabet[state & 63];
  }
}

void make_file(const fs::path& p, std::uint64_t size, std::uint64_t seed) {
  // A file of the right size is reused without looking at its contents. After a change of seed or
  // alphabet the old file has to be deleted by hand.
  if (fs::exists(p) && fs::file_size(p) == size) return;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  std::string block(1 << 20, '\0');
  for (std::uint64_t done = 0; done < size; done += block.size()) {
    fill(block, seed);
    // The last block is cut to fit: a size of 2.5 MiB is written as 1, 1 and 0.5 MiB.
    out.write(block.data(), std::streamsize(std::min<std::uint64_t>(block.size(), size - done)));
  }
}

std::string slurp(const fs::path& p) {
  // Holds the whole file in memory. A file that can't be opened gives an empty string, not an
  // error.
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A minimal HTTP/1.1 server that answers every request with one file through sendfile, so the
// server is never what limits the figures.
class FileServer {
 public:
  explicit FileServer(fs::path file) : file_(std::move(file)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port is left at zero, so the kernel picks a free one; getsockname then reads it back for
    // url().
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 16);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started last, once the socket is listening and the port is known.
    thread_ = std::thread([this] { loop(); });
  }
  ~FileServer() {
    stop_ = true;
    // Wakes the thread if it is blocked in accept, which then fails and ends the loop. Without
    // this the join could wait forever.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/build.zip"; }

 private:
  void loop() {
    while (!stop_) {
      // Connections are served one after another on this thread, which is enough because the
      // downloads being timed don't overlap.
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      // Reads up to the blank line that ends the request headers. What was asked for is not looked
      // at.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, std::size_t(n));
      }
      int f = open(file_.c_str(), O_RDONLY);
      struct stat st {};
      fstat(f, &st);
      std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                          std::to_string(st.st_size) + "\r\nConnection: close\r\n\r\n";
      send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
      off_t off = 0;
      // sendfile moves the offset forward itself, so a partial send resumes where it stopped. The
      // loop ends early if the client goes away.
      while (off < st.st_size)
        if (sendfile(c, f, &off, std::size_t(st.st_size - off)) <= 0) break;
      close(f);
      close(c);
    }
  }

  fs::path file_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

double our_download(const std::string& url, const fs::path& out) {
  auto t = Clock::now();
  quill::download::ArtifactRequest req;
  req.url = url;
  req.game_id = "bench";
  std::unique_ptr<quill::download::ArchiveStream> file;
  // The stream is created in the headers callback, because the length is known only from the
  // response. The chunk callback uses it without a check and so relies on the headers having come
  // first.
  auto fetched = quill::download::fetch_artifact(
      req,
      [&](int, const quill::http::Headers&, std::optional<std::uint64_t> length) {
        file = std::make_unique<quill::download::ArchiveStream>(
            out, nullptr, length, quill::download::ProgressGate(Clock::now()), [](double) {});
        return bool(file->create());
      },
      [&](std::string_view chunk) { return file->write(chunk); });
  // A call that returned a result may still have ended in some other way than completion, so both
  // are checked.
  if (!fetched || fetched->end != quill::download::ArtifactOutcome::End::Complete) {
    std::fprintf(stderr, "download failed\n");
    std::exit(1);
  }
  (void)file->digest();  // the worker checks it; it is part of the cost
  (void)file->close();
  return seconds_since(t);
}

// BSDIFF40 (bzip2 blocks) to the raw record stream our routine reads.
std::string bsdiff40_to_raw(const std::string& p) {
  // Reads eight bytes, low byte first, by going from the highest down: 00 04 and six zeros give 4
  // << 8 = 1024. The top bit, which is the sign in this format, is cleared.
  auto le = [&](std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[at + i]);
    return v & ~(std::uint64_t{1} << 63);
  };
  // The header is 32 bytes: a magic value, then at 8, 16 and 24 the packed lengths of the control
  // and diff blocks and the size of the new file.
  std::uint64_t ctrl_len = le(8), diff_len = le(16), new_size = le(24);
  // The output buffer must be large enough beforehand. bzip2 replaces out_len with the real
  // length, and the string is then cut to that.
  auto unbz = [&](std::size_t at, std::size_t len, std::size_t cap) {
    std::string out(cap + 1024, '\0');
    unsigned out_len = unsigned(out.size());
    BZ2_bzBuffToBuffDecompress(out.data(), &out_len, const_cast<char*>(p.data() + at),
                               unsigned(len), 0, 0);
    out.resize(out_len);
    return out;
  };
  // The control block's unpacked size is not in the header, so the buffer is an estimate: one
  // 24-byte record for every 8 bytes of output, plus some slack.
  std::string ctrl = unbz(32, ctrl_len, new_size * 3 + 1024);
  std::string diff = unbz(32 + ctrl_len, diff_len, new_size);
  // The extra block has no length of its own; it is whatever follows the other two.
  std::string extra = unbz(32 + ctrl_len + diff_len, p.size() - 32 - ctrl_len - diff_len, new_size);
  std::string raw;
  std::size_t d = 0, e = 0;
  // Puts the data of each record right behind its control bytes. With x = 100 and y = 20, the
  // output grows by 24 + 100 + 20 = 144 bytes, and the positions in diff and extra move on by 100
  // and 20. The third control field is copied unread. A tail shorter than 24 bytes is ignored.
  for (std::size_t c = 0; c + 24 <= ctrl.size(); c += 24) {
    auto field = [&](std::size_t at) {
      std::uint64_t v = 0;
      for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(ctrl[c + at + i]);
      return v;
    };
    std::uint64_t x = field(0), y = field(8);
    raw.append(ctrl, c, 24);
    raw.append(diff, d, x);
    raw.append(extra, e, y);
    d += x;
    e += y;
  }
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench WORKDIR\n");
    return 2;
  }
  const fs::path work = argv[1];
  fs::create_directories(work);
  const int runs = 3;

  // Download: 1 GiB over loopback.
  const fs::path artifact = work / "artifact.bin";
  make_file(artifact, std::uint64_t{1} << 30, 0x9e3779b97f4a7c15ull);
  // Larger than any real time, so the first run replaces it. Keeping the best run leaves out those
  // slowed by other work on the machine.
  double curl_best = 1e9, ours_best = 1e9;
  {
    // The scope ends the server and joins its thread before the results are looked at.
    FileServer server(artifact);
    for (int i = 0; i < runs; ++i) {
      curl_best = std::min(curl_best, time_tool({"curl", "-s", "-o", (work / "curl.out").string(),
                                                 server.url()}));
      ours_best = std::min(ours_best, our_download(server.url(), work / "ours.out"));
    }
  }
  if (fs::file_size(work / "ours.out") != fs::file_size(artifact)) return 1;
  fs::remove(work / "curl.out");
  fs::remove(work / "ours.out");
  // The ratio is curl's time over the launcher's, so higher is better for the launcher: 1.0 s
  // against 0.8 s gives 1.25.
  std::printf("download 1 GiB: curl %.2f s (%.0f MiB/s), launcher %.2f s (%.0f MiB/s), "
              "throughput ratio %.3f (target >= 0.95)\n",
              curl_best, 1024 / curl_best, ours_best, 1024 / ours_best, curl_best / ours_best);
  std::fflush(stdout);

  // Extraction: a 1 GiB build of 10,000 files.
  const fs::path tree = work / "tree", zip = work / "build.zip";
  // Building the archive is slow, so it is kept in the work directory for later runs. The source
  // tree is removed once it is packed.
  if (!fs::exists(zip)) {
    std::uint64_t seed = 42;
    // 10,000 files of 107,374 bytes make 1,073,740,000 bytes, just under 1 GiB, spread over 100
    // folders of 100 files.
    for (int i = 0; i < 10000; ++i) {
      fs::path p = tree / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".dat");
      fs::create_directories(p.parent_path());
      std::string data(107374, '\0');
      fill(data, seed);
      std::ofstream(p, std::ios::binary).write(data.data(), std::streamsize(data.size()));
    }
    if (run_tool({"bsdtar", "--format", "zip", "-cf", zip.string(), "-C", tree.string(), "."}))
      return 1;
    fs::remove_all(tree);
  }
  double tar_best = 1e9, zip_best = 1e9;
  for (int i = 0; i < 2; ++i) {
    fs::remove_all(work / "x-tar");
    // bsdtar needs its target folder to exist before it starts. The launcher's folder is only
    // removed, and that happens before the clock starts.
    fs::create_directories(work / "x-tar");
    tar_best = std::min(tar_best, time_tool({"bsdtar", "-xf", zip.string(), "-C",
                                             (work / "x-tar").string()}));
    fs::remove_all(work / "x-ours");
    auto t = Clock::now();
    auto done = quill::download::extract_zip_archive(zip, work / "x-ours", nullptr);
    if (!done) {
      std::fprintf(stderr, "extraction failed: %s\n", done.error().c_str());
      return 1;
    }
    zip_best = std::min(zip_best, seconds_since(t));
  }
  fs::remove_all(work / "x-tar");
  fs::remove_all(work / "x-ours");
  // Here the launcher's time is on top, so lower is better, the reverse of the download ratio.
  std::printf("extract 1 GiB / 10,000 files: bsdtar %.2f s, launcher %.2f s, "
              "time ratio %.3f (target <= 1.1)\n",
              tar_best, zip_best, zip_best / tar_best);
  std::fflush(stdout);

  // Patch: one 64 MiB file with scattered edits and insertions.
  const fs::path old_file = work / "old.bin", new_file = work / "new.bin";
  const fs::path patch40 = work / "p.bsdiff";
  if (!fs::exists(patch40)) {
    make_file(old_file, 64 << 20, 7);
    std::string bytes = slurp(old_file);
    std::uint64_t seed = 99;
    // One edit per MiB. The replacement keeps the length, while the insertion behind it shifts
    // everything that follows by 31 bytes, so old and new no longer line up. The loop condition
    // keeps both changes inside the data, which grows as it goes.
    for (std::size_t at = 4096; at + 8192 < bytes.size(); at += 1 << 20) {
      std::string edit(4096, '\0');
      fill(edit, seed);
      bytes.replace(at, 4096, edit);
      bytes.insert(at + 6000, "inserted bytes of the new build");
    }
    std::ofstream(new_file, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    if (run_tool({"bsdiff", old_file.string(), new_file.string(), patch40.string()})) return 1;
  }
  const fs::path raw_patch = work / "p.raw";
  {
    // The conversion happens before the timed runs and is not part of either figure.
    std::string raw = bsdiff40_to_raw(slurp(patch40));
    std::ofstream(raw_patch, std::ios::binary).write(raw.data(), std::streamsize(raw.size()));
  }
  double ref_best = 1e9, ours_patch = 1e9;
  for (int i = 0; i < runs; ++i) {
    ref_best = std::min(ref_best, time_tool({"bspatch", old_file.string(),
                                             (work / "ref.out").string(), patch40.string()}));
    auto t = Clock::now();
    // Reading both inputs and writing the result are timed too, since bspatch does the same within
    // its own time.
    std::string out;
    if (quill::patch::bspatch(slurp(old_file), slurp(raw_patch), out) !=
        quill::patch::BspatchError::kNone)
      return 1;
    std::ofstream(work / "ours.patched", std::ios::binary)
        .write(out.data(), std::streamsize(out.size()));
    ours_patch = std::min(ours_patch, seconds_since(t));
  }
  // Compares the output of the last run, outside the measured time. A wrong result ends the
  // benchmark before a figure is printed.
  if (slurp(work / "ours.patched") != slurp(new_file)) {
    std::fprintf(stderr, "patched output differs\n");
    return 1;
  }
  std::printf("patch 64 MiB: bspatch %.3f s, launcher %.3f s, time ratio %.3f "
              "(bspatch also decompresses bzip2; ours reads the raw records)\n",
              ref_best, ours_patch, ours_patch / ref_best);
  return 0;
}
