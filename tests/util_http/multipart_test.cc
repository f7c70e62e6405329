#include "fixture.h"

namespace quill::http {
namespace {

using fakes::LoopbackServer;
using fakes::RecordedPart;
using fakes::RecordedRequest;

class MultipartTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    server_.on("POST", "/upload", [](const RecordedRequest&, httplib::Response& res) {
      res.set_content(R"({"success":true})", "application/json");
    });
  }

  Request upload(std::vector<FormPart> parts) {
    Request req;
    req.method = "POST";
    req.url = server_.url("/upload");
    req.basic("admin@example.com", "pw");
    req.multipart = std::move(parts);
    return req;
  }

  LoopbackServer server_;
};

TEST_F(MultipartTest, PartsArriveInOrder) {
  struct Case {
    const char* name;
    std::vector<FormPart> parts;
    std::vector<RecordedPart> want;
  };
  const Case cases[] = {
      {"file and field",
       {{"file", "a,b\n1,2\n", "cards.csv", "text/csv"}, {"partialUpdate", "true", {}, {}}},
       {{"file", "cards.csv", "text/csv", "a,b\n1,2\n"}, {"partialUpdate", "", "", "true"}}},
      {"empty file", {{"file", "", "empty.csv", "text/csv"}}, {{"file", "empty.csv", "text/csv", ""}}},
      // The file name cannot end the disposition field or start a header of its own.
      {"hostile file name",
       {{"file", "x", "evil\".csv\r\nContent-Type: text/html\r\n\r\n", "text/csv"}},
       {{"file", "evil%22.csv%0D%0AContent-Type: text/html%0D%0A%0D%0A", "text/csv", "x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto before = server_.request_count();
    auto r = send(upload(c.parts));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->status, 200);
    auto seen = server_.requests();
    ASSERT_EQ(seen.size(), before + 1);
    const auto& got = seen.back();
    EXPECT_TRUE(got.header("Content-Type").value_or("").starts_with("multipart/form-data; boundary="));
    EXPECT_EQ(got.header("Authorization"), basic_authorization("admin@example.com", "pw"));
    ASSERT_EQ(got.parts.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got.parts[i].name, c.want[i].name);
      EXPECT_EQ(got.parts[i].file_name, c.want[i].file_name);
      EXPECT_EQ(got.parts[i].content_type, c.want[i].content_type);
      EXPECT_EQ(got.parts[i].content, c.want[i].content);
    }
  }
}

TEST_F(MultipartTest, BadContentTypeIsRefusedBeforeSending) {
  for (std::string type : {"text/csv\r\nX-Injected: 1", ""}) {
    SCOPED_TRACE(type);
    auto r = send(upload({{"file", "x", "a.csv", type}}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.failure().kind, FailureKind::Invalid);
    EXPECT_TRUE(contains(r.error(), texts::kBadContentType));
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

}  // namespace
}  // namespace quill::http
