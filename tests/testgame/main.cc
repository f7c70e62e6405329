// Stand-in game. It reads the two handoff variables, asks the handoff server for the sign-in
// twice (the second must be refused) and writes what it saw as JSON to the file named by
// QUILL_TEST_GAME_REPORT, so every command-line argument stays the caller's own:
//   {"args":[...],"cwd":"...","port":"..."|null,"secret":"..."|null,
//    "inherited_fds":N, "attempts":[{"status":200,"body":"...","error":""}, ...]}
// status is 0 when no reply arrived; error then says why. Without a port there are no attempts.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string json_env(const char* name) {
  const char* v = std::getenv(name);
  return v ? json_string(v) : "null";
}

struct Attempt {
  int status = 0;
  std::string body;
  std::string error;
};

Attempt ask(int port, const std::string& secret) {
  Attempt a;
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    a.error = std::string("socket: ") + std::strerror(errno);
    return a;
  }
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    a.error = std::string("connect: ") + std::strerror(errno);
    close(fd);
    return a;
  }
  std::string req = "POST /v1/quillmere-auth HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "x-velmorant-handoff-secret: " + secret + "\r\nContent-Length: 0\r\n\r\n";
  if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    a.error = std::string("send: ") + std::strerror(errno);
  }
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) reply.append(buf, static_cast<size_t>(n));
  if (n < 0 && a.error.empty()) a.error = std::string("recv: ") + std::strerror(errno);
  close(fd);
  if (reply.rfind("HTTP/1.1 ", 0) == 0 && reply.size() >= 12) a.status = std::atoi(reply.c_str() + 9);
  std::size_t end = reply.find("\r\n\r\n");
  if (end != std::string::npos) a.body = reply.substr(end + 4);
  return a;
}

// Descriptors beyond stdin, stdout and stderr that the game was started with.
int inherited_fds() {
  int n = 0;
  for (int fd = 3; fd < 1024; ++fd)
    if (fcntl(fd, F_GETFD) != -1) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  const char* report = std::getenv("QUILL_TEST_GAME_REPORT");
  if (!report) return 2;

  std::string out = "{\"args\":[";
  for (int i = 1; i < argc; ++i) out += (i > 1 ? "," : "") + json_string(argv[i]);
  char cwd[4096];
  out += "],\"cwd\":" + (getcwd(cwd, sizeof cwd) ? json_string(cwd) : std::string("null"));
  out += ",\"port\":" + json_env("VELMORANT_QUILLMERE_HANDOFF_PORT");
  out += ",\"secret\":" + json_env("VELMORANT_QUILLMERE_HANDOFF_SECRET");
  out += ",\"inherited_fds\":" + std::to_string(inherited_fds());
  out += ",\"attempts\":[";
  const char* port = std::getenv("VELMORANT_QUILLMERE_HANDOFF_PORT");
  const char* secret = std::getenv("VELMORANT_QUILLMERE_HANDOFF_SECRET");
  if (port) {
    for (int i = 0; i < 2; ++i) {
      Attempt a = ask(std::atoi(port), secret ? secret : "");
      out += std::string(i ? "," : "") + "{\"status\":" + std::to_string(a.status) +
             ",\"body\":" + json_string(a.body) + ",\"error\":" + json_string(a.error) + "}";
    }
  }
  out += "]}";

  // Written beside the target and renamed, so a reader never sees half a report.
  std::string tmp = std::string(report) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return 3;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), report) != 0) return 3;
  return 0;
}
