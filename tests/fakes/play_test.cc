// The fake game server's session pieces: MessagePack forms, transport frames, the WebSocket
// front (handshake, masking, fragments, close) and the pass-through to the HTTP server.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

#include "fakes/firm_card_art.h"
#include "fakes/loopback_server.h"
#include "fakes/msgpack_lite.h"
#include "fakes/session_messages.h"
#include "fakes/ws_front.h"
#include "util/http/client.h"

namespace quill::fakes {
namespace {

// Lowercase pairs parted by single spaces, so the bytes cc 80 compare as "cc 80". The loop
// variable is unsigned because a negative char would index outside the digits.
std::string hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(Msgpack, ShortestForms) {
  struct Case {
    std::function<void(msgpack::Writer&)> write;
    const char* want;
  };
  // Neighbouring values sit on both sides of a size limit: 127 fits in the tag byte and 128 needs
  // a second one, as do -32 and -33.
  const Case cases[] = {
      {[](auto& w) { w.integer(127); }, "7f"},
      {[](auto& w) { w.integer(128); }, "cc 80"},
      {[](auto& w) { w.integer(65536); }, "ce 00 01 00 00"},
      {[](auto& w) { w.integer(-32); }, "e0"},
      {[](auto& w) { w.integer(-33); }, "d0 df"},
      {[](auto& w) { w.str("T"); }, "a1 54"},
      {[](auto& w) { w.str(""); }, "a0"},
      {[](auto& w) { w.bin("ab"); }, "c4 02 61 62"},
      {[](auto& w) { w.array(16); }, "dc 00 10"},
      {[](auto& w) { w.timestamp(1, 2); }, "c7 0c ff 00 00 00 02 00 00 00 00 00 00 00 01"},
  };
  for (const auto& c : cases) {
    msgpack::Writer w;
    c.write(w);
    EXPECT_EQ(hex(w.bytes()), c.want);
  }
}

TEST(Msgpack, ReadsWhatItWritesAndRefusesTruncations) {
  msgpack::Writer w;
  // Chosen to reach past the short forms: -70000 needs four bytes and 300 characters need a
  // two-byte length. The map's one pair is true and nil.
  w.array(3).integer(-70000).str(std::string(300, 'y')).map(1).boolean(true).nil();
  const std::string bytes = w.take();
  auto v = msgpack::read(bytes);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(0).i, -70000);
  EXPECT_EQ(v->at(1).s.size(), 300u);
  ASSERT_EQ(v->at(2).entries.size(), 1u);
  EXPECT_TRUE(v->at(2).entries[0].first.b);
  // Tries each proper prefix, the empty one included. The array promises three elements, so no
  // prefix can pass as a whole value.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(msgpack::read(bytes.substr(0, cut))) << cut;
  EXPECT_FALSE(msgpack::read("\xdd\xff\xff\xff\xff"));  // a count no input can hold
}

TEST(SessionMessages, TheAuthEnvelopeOfThePageGivesItsToken) {
  // [0, 1, nil, nil, [0, ["T"]], nil], as the page writes it.
  EXPECT_EQ(session::auth_token(std::string("\x96\x00\x01\xc0\xc0\x92\x00\x91\xa1\x54\xc0", 11)), "T");
  // The command key is 1 here instead of 0, so the same body is not taken for a token. The
  // explicit length matters because the bytes contain zeros, at which a plain literal would end.
  EXPECT_EQ(session::auth_token(std::string("\x96\x00\x01\xc0\xc0\x92\x01\x91\xa1\x54\xc0", 11)), std::nullopt);
  // A nil command has no key to look at and must give nothing as well.
  EXPECT_EQ(session::auth_token(std::string("\x96\x00\x01\xc0\xc0\xc0\xc0", 7)), std::nullopt);
}

TEST(SessionMessages, FramesChunkAtTheLibrarysSizeAndReassemble) {
  struct Case {
    std::size_t size;
    std::size_t frames;
  };
  // The sizes straddle the chunk limit: an empty envelope still takes one frame, 61440 bytes fill
  // one exactly, one byte more starts a second, and three full chunks plus 5 bytes need four.
  for (const Case c : {Case{0, 1}, Case{61440, 1}, Case{61441, 2}, Case{3 * 61440 + 5, 4}}) {
    std::string envelope(c.size, '\x5a');
    auto frames = session::frames_of(envelope, 300);
    ASSERT_EQ(frames.size(), c.frames) << c.size;
    std::string joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      // A full chunk adds 9 bytes of header here: 1 for the array, 3 for id 300, 1 each for index
      // and count, and 3 for the binary length, 61449 in all.
      EXPECT_LE(frames[i].size(), 65536u);
      auto f = session::read_frame(frames[i]);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->message_id, 300);
      EXPECT_EQ(f->chunk_index, std::int64_t(i));
      EXPECT_EQ(f->chunk_count, std::int64_t(c.frames));
      joined += f->payload;
    }
    EXPECT_EQ(joined, envelope);
  }
}

TEST(SessionMessages, TheDataMessageHoldsTheCatalogueAndDecks) {
  const FirmCatalogue& catalogue = firm_catalogue();
  const std::string envelope = session::data_updated_envelope(catalogue, "ada@example.test", 0, 1700000000);
  EXPECT_GT(envelope.size(), session::kChunkBytes);  // the page must reassemble it
  auto v = msgpack::read(envelope);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->at(1).i, 3);  // Server
  const auto& event = v->at(3);
  ASSERT_EQ(event.at(0).i, 0);  // DataUpdatedEvent
  // A union is a [key, body] pair, so at(0) picks the type and at(1) holds the fields; cards below
  // are read the same way.
  const auto& data = event.at(1);
  ASSERT_EQ(data.items.size(), 13u);
  EXPECT_EQ(data.at(1).s, "ada@example.test");
  const auto& cards = data.at(3).at(1);
  ASSERT_EQ(cards.items.size(), catalogue.cards.size());
  // The second card of the catalogue, chosen because the field positions checked below have known
  // values for it.
  const auto& drake = cards.items[1].at(1);
  EXPECT_EQ(cards.items[1].at(0).i, 1);  // FluxmorenCardData
  EXPECT_EQ(drake.items.size(), 114u);
  EXPECT_EQ(drake.at(1).at(0).s, "FX-002");
  EXPECT_EQ(drake.at(6).s, "Ember Drake");
  EXPECT_EQ(drake.at(100).i, 4);
  EXPECT_EQ(drake.at(112).i, 2);
  const auto& decks = data.at(4);
  ASSERT_EQ(decks.items.size(), 3u);
  EXPECT_EQ(decks.items[0].at(0).s, "Ember Rush");
  // Each legend counts as one printed card, while an entry is an [identifier, quantity] pair that
  // counts its quantity. Together they must make 60.
  int printed = int(decks.items[0].at(8).items.size());
  for (const auto& e : decks.items[0].at(4).items) printed += int(e.at(1).i);
  EXPECT_EQ(printed, 60);
}

// A bare client: connect, send bytes, read what comes back.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(std::uint16_t(port));
    // A receive that waits longer than five seconds fails, so a server that stays silent makes the
    // test fail rather than hang.
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Without MSG_NOSIGNAL, writing to a connection the server has already closed would raise
  // SIGPIPE and end the whole test run.
  void send(std::string_view bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Up to and including the blank line of a response head.
  std::string head() {
    while (buf_.find("\r\n\r\n") == std::string::npos && fill()) {
    }
    auto end = buf_.find("\r\n\r\n");
    // When the line ends before a blank line, whatever arrived is returned, so a failed check can
    // print it. Bytes after the head stay in buf_ for frame().
    std::string h = buf_.substr(0, end == std::string::npos ? buf_.size() : end + 4);
    buf_.erase(0, h.size());
    return h;
  }
  // One unmasked server frame: opcode and payload; opcode -1 when the line ended.
  std::pair<int, std::string> frame() {
    if (!need(2)) return {-1, ""};
    int op = buf_[0] & 0x0f;
    // The low seven bits are the length itself up to 125; 126 and 127 announce a length in the
    // next two or eight bytes. The 303-byte echo below therefore starts with 82 7e 01 2f.
    std::size_t len = std::uint8_t(buf_[1]) & 0x7f, at = 2;
    if (len == 126) {
      if (!need(4)) return {-1, ""};
      len = (std::uint8_t(buf_[2]) << 8) | std::uint8_t(buf_[3]);
      at = 4;
    } else if (len == 127) {
      if (!need(10)) return {-1, ""};
      len = 0;
      for (int k = 2; k < 10; ++k) len = (len << 8) | std::uint8_t(buf_[k]);
      at = 10;
    }
    // Nothing is removed from buf_ until the whole frame is there; bytes of a following frame stay
    // for the next call.
    if (!need(at + len)) return {-1, ""};
    std::string payload = buf_.substr(at, len);
    buf_.erase(0, at + len);
    return {op, payload};
  }
  // Reads until the server closes or the receive timeout passes, then hands over and empties the
  // buffer.
  std::string rest() {
    while (fill()) {
    }
    return std::exchange(buf_, "");
  }

 private:
  bool fill() {
    char b[65536];
    ssize_t n = ::recv(fd_, b, sizeof b, 0);
    if (n <= 0) return false;
    buf_.append(b, std::size_t(n));
    return true;
  }
  // May buffer more than `n` bytes, since one receive can bring several frames; callers cut off
  // only what they use.
  bool need(std::size_t n) {
    while (buf_.size() < n)
      if (!fill()) return false;
    return true;
  }
  int fd_;
  bool connected_ = false;
  std::string buf_;
};

// A client frame: always masked, optionally not final.
std::string client_frame(int opcode, std::string_view payload, bool fin = true) {
  std::string f;
  f += char((fin ? 0x80 : 0) | opcode);
  if (payload.size() <= 125) {
    f += char(0x80 | payload.size());
  } else {
    // Only the two-byte length is written, so payloads must stay below 65536 bytes. 300 becomes 01
    // 2c.
    f += char(0x80 | 126);
    f += char(payload.size() >> 8);
    f += char(payload.size() & 0xff);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(mask, 4);
  // The four mask bytes repeat over the payload, starting afresh with each frame, fragments
  // included.
  for (std::size_t i = 0; i < payload.size(); ++i) f += char(payload[i] ^ mask[i % 4]);
  return f;
}

// The Connection header is a list, so the front has to find Upgrade among its items, and the query
// must not show up in the path the handler receives.
const char* kUpgrade =
    "GET /api/session?x=1 HTTP/1.1\r\nHost: games.test\r\nUpgrade: websocket\r\n"
    "Connection: keep-alive, Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

class FrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_.on("GET", "/hello", [](const RecordedRequest&, httplib::Response& res) { res.set_content("hi", "text/plain"); });
    SessionFront::Options options;
    // The backend's port has to be known before the front is built, because plain requests are
    // passed on to it.
    options.backend_port = backend_.port();
    options.idle = std::chrono::seconds(5);
    front_ = std::make_unique<SessionFront>(options, [this](WebSocket& ws, const std::string& path) {
      path_ = path;
      // Echoes each message with its kind, until the peer closes.
      while (auto m = ws.receive()) m->binary ? ws.send_binary(m->data) : ws.send_text(m->data);
      // Read after the loop, when receive has returned nothing and the peer's close code is known.
      peer_code_ = ws.peer_close_code();
    });
  }

  LoopbackServer backend_;
  std::unique_ptr<SessionFront> front_;
  std::string path_;
  std::uint16_t peer_code_ = 0;
};

TEST_F(FrontTest, UpgradesEchoFragmentsAnswerPingsAndClose) {
  Client c(front_->port());
  ASSERT_TRUE(c.connected());
  c.send(kUpgrade);
  const std::string head = c.head();
  EXPECT_EQ(head.rfind("HTTP/1.1 101 ", 0), 0u) << head;
  // The RFC's own example key and answer.
  EXPECT_NE(head.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos) << head;

  // A binary message in two parts: this frame is not final, and the one with opcode 0 continues
  // and ends it.
  c.send(client_frame(0x2, std::string(300, '\x01'), false));
  c.send(client_frame(0x9, "p"));  // a ping between fragments
  c.send(client_frame(0x0, "end"));
  c.send(client_frame(0x1, "text"));
  // The pong comes before the echo although the binary message began first, because that message
  // is complete only with its last fragment.
  EXPECT_EQ(c.frame(), std::make_pair(0xA, std::string("p")));
  EXPECT_EQ(c.frame(), std::make_pair(0x2, std::string(300, '\x01') + "end"));
  EXPECT_EQ(c.frame(), std::make_pair(0x1, std::string("text")));
  c.send(client_frame(0x8, "\x03\xe9"));  // 1001
  EXPECT_EQ(c.frame(), std::make_pair(0x8, std::string("\x03\xe9")));
  EXPECT_EQ(c.rest(), "");
  // The handler stores the close code only after its receive loop has ended, so the front is
  // stopped before path_ and peer_code_ are read.
  front_->stop();
  EXPECT_EQ(path_, "/api/session");
  EXPECT_EQ(peer_code_, 1001);
  EXPECT_EQ(front_->upgrades(), 1);
}

TEST_F(FrontTest, ProtocolFaultsCloseWithTheirCodes) {
  struct Case {
    const char* name;
    std::string frame;
    std::string code;
  };
  std::string unmasked = client_frame(0x2, "x");
  // Clears the mask bit and cuts out the four key bytes, which start at index 2 because a short
  // payload has a two-byte header.
  unmasked[1] = char(unmasked[1] & 0x7f);
  unmasked.erase(2, 4);
  // The codes are big-endian: 03 ea is 1002 and 03 ef is 1007. In the reserved bit case, c2 is the
  // final bit 80, the reserved bit 40 and opcode 2.
  const Case cases[] = {
      {"unmasked", unmasked, "\x03\xea"},                    // 1002
      {"continuation first", client_frame(0x0, "x"), "\x03\xea"},
      {"reserved bit", std::string(1, char(0xc2)) + client_frame(0x2, "x").substr(1), "\x03\xea"},
      {"text not UTF-8", client_frame(0x1, "\xff"), "\x03\xef"},  // 1007
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new connection for each case, since each fault ends with the server closing.
    Client client(front_->port());
    client.send(kUpgrade);
    ASSERT_EQ(client.head().rfind("HTTP/1.1 101 ", 0), 0u);
    client.send(c.frame);
    EXPECT_EQ(client.frame(), std::make_pair(0x8, c.code));
  }
}

TEST_F(FrontTest, RefusesBadUpgradesAndPassesPlainHttpOn) {
  struct Case {
    std::string request;
    const char* status;
  };
  // Each request has one thing wrong: the path, the version, the key, or a head of more than 20000
  // bytes. The last asks for no upgrade, so the size limit holds for plain requests too.
  const Case cases[] = {
      {"GET /elsewhere HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 404 "},
      {"GET /session HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 8\r\n\r\n",
       "HTTP/1.1 426 "},
      {"GET /session HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
       "Sec-WebSocket-Key: short\r\nSec-WebSocket-Version: 13\r\n\r\n",
       "HTTP/1.1 400 "},
      {"GET /" + std::string(20000, 'a') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 431 "},
  };
  for (const auto& c : cases) {
    Client client(front_->port());
    client.send(c.request);
    const std::string head = client.head();
    EXPECT_EQ(head.rfind(c.status, 0), 0u) << c.status << head;
  }
  http::Request req;
  req.url = front_->origin() + "/hello";
  auto res = http::send(req);
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "hi");
  // Neither the refused upgrades nor the plain request may count.
  EXPECT_EQ(front_->upgrades(), 0);
}

TEST(FirmCardArt, GradientsAreJpegsOfTheAskedSize) {
  const std::string jpeg = gradient_jpeg("Ember Drake", 408, 555);
  ASSERT_GT(jpeg.size(), 4u);
  EXPECT_EQ(jpeg.substr(0, 3), "\xff\xd8\xff");
  // A JPEG ends with the marker ff d9, so this catches an image that was cut short.
  EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xff\xd9");
  // The frame header (SOF0) carries height then width.
  auto sof = jpeg.find("\xff\xc0");
  ASSERT_NE(sof, std::string::npos);
  // After the two marker bytes come two of length and one of precision, which puts the height at
  // offset 5 and the width at 7, both big-endian.
  EXPECT_EQ((std::uint8_t(jpeg[sof + 5]) << 8) | std::uint8_t(jpeg[sof + 6]), 555);
  EXPECT_EQ((std::uint8_t(jpeg[sof + 7]) << 8) | std::uint8_t(jpeg[sof + 8]), 408);
  // Another name at the same size must give other bytes, so the picture depends on the name.
  EXPECT_NE(gradient_jpeg("Grove Scout", 408, 555), jpeg);
}

}  // namespace
}  // namespace quill::fakes
