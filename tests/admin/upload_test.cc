// Card data upload: the file as a multipart form.
#include <gmock/gmock.h>

#include <sys/stat.h>

#include <fstream>

#include "admin/commands.h"
#include "core/chosen_files.h"
#include "fixture.h"
#include "util_base/temp_dir.h"

namespace quill::admin {
namespace {

using ::testing::StartsWith;

constexpr const char* kUploaded = R"({"success":true,"totalCards":3})";
constexpr const char* kUploadedOut =
    R"({"success":true,"totalCards":3,"insertedSkus":null,"removedCards":null,"message":null})";

class UploadTest : public AdminTest {
 protected:
  void TearDown() override {
    // The list of chosen files lives outside the fixture, so it has to be emptied or a path picked
    // in one test would still count as picked in the next.
    core::testing::forget_chosen_files();
    AdminTest::TearDown();
  }
  // A file the user picked in the file dialog, unless `picked` is false.
  std::string write(const std::string& name, const std::string& bytes, bool picked = true) {
    auto p = dir_.path() / name;
    // The temporary stream is closed at the end of this statement, so all bytes are in the file
    // before an upload reads it.
    std::ofstream(p, std::ios::binary) << bytes;
    // Records the same spelling that is returned. The upload compares spellings, so callers should
    // pass the returned text on unchanged.
    if (picked) core::record_chosen_files({p.string()});
    return p.string();
  }
  testing_support::TempDir dir_;
};

TEST(UploadFileName, LastNormalComponentElseTheDefault) {
  struct Case {
    const char* path;
    const char* want;
  };
  // Both kinds of slash separate components. Empty and "." components are skipped, so "/home/a/./"
  // gives "a". A path ending in ".." or holding just a root or a drive has no usable name and
  // takes the default.
  const Case cases[] = {
      {"/home/a/cards.csv", "cards.csv"},   {"cards.txt", "cards.txt"},
      {"C:\\data\\cards.csv", "cards.csv"}, {"/home/a/dir/", "dir"},
      {"/home/a/./", "a"},                  {"/", "card_data.csv"},
      {"", "card_data.csv"},                {"/home/..", "card_data.csv"},
      {"C:", "card_data.csv"},              {"C:\\", "card_data.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(upload_file_name(c.path), c.want);
  }
}

TEST_F(UploadTest, SendsTheFileThenTheOptionalField) {
  struct Case {
    const char* file_name;
    std::string bytes;
    bool partial;
    // The expected parts in the order they are sent. A plain field has neither a file name nor a
    // type.
    std::vector<fakes::RecordedPart> want;
  };
  // The two-byte content is built with its length because a plain literal would end at the zero
  // byte. It shows that the file is sent byte for byte.
  const Case cases[] = {
      {"cards.csv", "sku,name\n1,Drake\n", false, {{"file", "cards.csv", "text/csv", "sku,name\n1,Drake\n"}}},
      {"cards.csv", "a", true,
       {{"file", "cards.csv", "text/csv", "a"}, {"partialUpdate", "", "", "true"}}},
      // Its own name whatever the extension; the type stays text/csv.
      {"export.txt", std::string("\0\xff", 2), false, {{"file", "export.txt", "text/csv", std::string("\0\xff", 2)}}},
      {"empty.csv", "", false, {{"file", "empty.csv", "text/csv", ""}}},
      // A quote cannot end the file name's header field early.
      {"we\"ird.csv", "x", false, {{"file", "we%22ird.csv", "text/csv", "x"}}},
  };
  sign_in();
  answer("POST", "/admin/fluxmoren/card-data", 201, kUploaded);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    // The file is written while the arguments are evaluated, so it is in place and recorded before
    // the upload starts. The second row overwrites the first row's cards.csv.
    auto r = admin_upload_card_data(state_, api() + "//", write(c.file_name, c.bytes), c.partial);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, kUploadedOut);
    const auto got = server_.requests().back();
    EXPECT_THAT(got.header("Content-Type").value_or(""), StartsWith("multipart/form-data; boundary="));
    // Has to stop the test on a mismatch, because the loop uses the same index for both lists. It
    // also shows that partialUpdate is left out when the flag is false.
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

TEST_F(UploadTest, UnreadablePathsSendNothing) {
  sign_in();
  for (std::string path : {dir_.path().string(), (dir_.path() / "missing.csv").string()}) {
    SCOPED_TRACE(path);
    // Both paths are recorded as chosen, so the error has to come from reading them and not from
    // the check against the dialog's list. The first is a directory, the second does not exist.
    core::record_chosen_files({path});
    EXPECT_THAT(admin_upload_card_data(state_, api(), path, false).error(),
                StartsWith("Failed to read file: "));
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(UploadTest, OnlyARegularFileTheDialogReturnedIsSent) {
  sign_in();
  answer("POST", "/admin/fluxmoren/card-data", 200, kUploaded);
  const std::string picked = write("cards.csv", "sku\n");
  const std::string fifo = (dir_.path() / "cards.pipe").string();
  // Opening a pipe for reading normally waits for a writer, and /dev/zero never ends. Both are
  // recorded as chosen below, so only the check for a regular file keeps the upload from hanging
  // or growing without limit.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  core::record_chosen_files({fifo, "/dev/zero"});
  const std::string not_chosen = "Only a file chosen in the file dialog can be uploaded: ";
  struct Case {
    std::string path;
    std::string want;
  };
  const Case cases[] = {
      {write("other.csv", "x", false), not_chosen + (dir_.path() / "other.csv").string()},
      {"/etc/passwd", not_chosen + "/etc/passwd"},
      // The path as the dialog gave it, not another spelling of it.
      {(dir_.path() / "." / "cards.csv").string(), not_chosen + (dir_.path() / "." / "cards.csv").string()},
      {fifo, "Failed to read file: not a regular file"},
      {"/dev/zero", "Failed to read file: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(admin_upload_card_data(state_, api(), c.path, false).error(), c.want);
  }
  EXPECT_EQ(server_.request_count(), 0u);
  // The file picked first is still accepted after later paths were recorded, so a new choice adds
  // to the list and does not replace it.
  auto r = admin_upload_card_data(state_, api(), picked, false);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(UploadTest, CredentialsComeBeforeTheFile) {
  // The path neither exists nor was chosen, yet the answer is about the sign-in. Without a
  // matching pair, the caller learns nothing about the file.
  EXPECT_EQ(admin_upload_card_data(state_, api(), "/no/such/file.csv", true).error(), "adminNotAuthed");
  sign_in("http://127.0.0.1:1");  // proven against another server
  EXPECT_EQ(admin_upload_card_data(state_, api(), "/no/such/file.csv", true).error(), "adminNotAuthed");
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(UploadTest, ServerVerdicts) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string want;
  };
  // With status 200 even success false is a valid result, and its message is passed on. A
  // totalCards of 1.5 is refused as an invalid response, so the count must be a whole number. An
  // empty failure body leaves nothing after the colon.
  const Case cases[] = {
      {200, R"({"success":false,"message":"no rows"})", true,
       R"({"success":false,"totalCards":null,"insertedSkus":null,"removedCards":null,"message":"no rows"})"},
      {200, R"({"success":true,"totalCards":1.5})", false, "Invalid response: "},
      {413, "too large", false, "Upload failed (413): too large"},
      {500, "", false, "Upload failed (500): "},
  };
  sign_in();
  // Written and recorded once, since a chosen file can be uploaded repeatedly.
  const std::string file = write("c.csv", "x");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    answer("POST", "/admin/fluxmoren/card-data", c.status, c.body);
    auto r = admin_upload_card_data(state_, api(), file, false);
    ASSERT_EQ(r.ok(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*r, c.want);
    } else {
      EXPECT_THAT(r.error(), StartsWith(c.want));
    }
  }
}

}  // namespace
}  // namespace quill::admin
