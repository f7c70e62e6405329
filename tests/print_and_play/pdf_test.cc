// Saving the composed PDF and opening it.
#include <gmock/gmock.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "fakes/test_support.h"
#include "fixture.h"
#include "util/base/encoding.h"

namespace quill::print_and_play {
namespace {
using fakes::slurp;

namespace fs = std::filesystem;
using ::testing::StartsWith;

TEST(PdfFileName, CleaningRule) {
  struct Case {
    std::string given;
    const char* want;
  };
  const Case cases[] = {
      {"", "print-and-play-deck.pdf"},
      {"   ", "print-and-play-deck.pdf"},
      {"  My Deck 2  ", "My-Deck-2.pdf"},
      {"???", "___.pdf"},
      {"print-and-play-My Deck (2).pdf", "print-and-play-My-Deck-_2_.pdf"},
      {"deck.PDF", "deck.PDF"},
      {"deck.pdf.pdf", "deck_pdf.pdf"},
      {"D\xc3\xa9" "ck/\xc3\x84", "D_ck__.pdf"},  // one '_' per character, not per byte
      {"\tdeck", "_deck.pdf"},
      {"../../etc/passwd", "______etc_passwd.pdf"},
      {"a\\b:c\nd", "a_b_c_d.pdf"},
      {"\xf0\x9f\x83\x8f joker", "_-joker.pdf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(pdf_file_name(c.given), c.want);
  }
  EXPECT_EQ(sanitize_pdf_name_chars("a.b \xc3\xa9"), "a_b _");
}

TEST_F(PrintTest, OutputFolderFallsBackInOrder) {
  const fs::path dl = root_ / "dl", docs = root_ / "docs";
  EXPECT_EQ(pdf_output_dir(dl, docs), dl);
  EXPECT_EQ(pdf_output_dir(std::nullopt, docs), docs);
  EXPECT_EQ(pdf_output_dir(std::nullopt, std::nullopt), cache());

  testing::set_known_folders(testing::KnownFolders{std::nullopt, docs});
  auto r = save_print_and_play_pdf("deck", "JVBERg==");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (docs / "deck.pdf").string());  // created with its parents
  EXPECT_EQ(slurp(*r), "%PDF");

  testing::set_known_folders(testing::KnownFolders{});
  r = save_print_and_play_pdf("deck", "JVBERg==");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (cache() / "deck.pdf").string());
}

TEST_F(PrintTest, SavingTwiceReplacesTheFileUnderTheSamePath) {
  auto first = save_print_and_play_pdf("My Deck", base64_encode("first version"));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, (root_ / "Downloads" / "My-Deck.pdf").string());
  auto second = save_print_and_play_pdf("My Deck", base64_encode("second"));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(slurp(*second), "second");
  // An empty payload writes an empty file.
  auto empty = save_print_and_play_pdf("My Deck", "");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(slurp(*empty), "");
  // Only the file itself is left in the folder: no temporary sibling stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Downloads"), fs::directory_iterator()), 1);
}

TEST_F(PrintTest, PayloadMustBeStrictBase64) {
  struct Case {
    std::string payload;
    const char* want;
  };
  const Case cases[] = {
      {"JVBE\nRg==", "Invalid PDF payload: Invalid symbol 10, offset 4."},
      {"data:application/pdf;base64,JVBERg==", "Invalid PDF payload: Invalid symbol 58, offset 4."},
      {"JVBERg", "Invalid PDF payload: Invalid padding"},
      {"QQ", "Invalid PDF payload: Invalid padding"},
      {"JVBER", "Invalid PDF payload: Invalid input length: 5"},
      {"QR==", "Invalid PDF payload: Invalid last symbol 82, offset 1."},
      {"JV-E", "Invalid PDF payload: Invalid symbol 45, offset 2."},
  };
  auto kept = save_print_and_play_pdf("deck", base64_encode("kept"));
  ASSERT_TRUE(kept.ok());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(save_print_and_play_pdf("deck", c.payload).error(), c.want);
  }
  EXPECT_EQ(slurp(*kept), "kept");
}

TEST_F(PrintTest, SaveFailures) {
  // The output folder cannot be made below a plain file.
  std::ofstream(root_ / "plain") << "x";
  testing::set_known_folders(testing::KnownFolders{root_ / "plain" / "Downloads", std::nullopt});
  EXPECT_THAT(save_print_and_play_pdf("deck", "").error(),
              StartsWith("Failed to create output directory: "));
  // A folder in the file's place.
  testing::set_known_folders(testing::KnownFolders{root_ / "Downloads", std::nullopt});
  fs::create_directories(root_ / "Downloads" / "deck.pdf");
  EXPECT_THAT(save_print_and_play_pdf("deck", "").error(), StartsWith("Failed to save PDF: "));
}

TEST_F(PrintTest, OpenHandsTheOpenerOneAbsolutePath) {
  auto opener = std::make_shared<FakeOpener>();
  core::AppHandle app{nullptr, opener};
  const fs::path file = root_ / "deck with space.pdf";
  std::ofstream(file) << "%PDF";

  EXPECT_EQ(print_and_play_open_pdf(app, (root_ / "missing.pdf").string()).error(),
            "File does not exist: " + (root_ / "missing.pdf").string());
  EXPECT_EQ(print_and_play_open_pdf(app, "").error(), "File does not exist: ");
  EXPECT_TRUE(opener->opened.empty());

  ASSERT_TRUE(print_and_play_open_pdf(app, file.string()).ok());
  ASSERT_TRUE(print_and_play_open_pdf(app, root_.string()).ok());  // a folder opens too
  const fs::path cwd = fs::current_path();
  fs::current_path(root_);
  Status relative = print_and_play_open_pdf(app, "deck with space.pdf");
  fs::current_path(cwd);
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(opener->opened,
            (std::vector<std::string>{file.string(), root_.string(), file.string()}));
}

TEST_F(PrintTest, OpenerOutcomes) {
  auto opener = std::make_shared<FakeOpener>();
  core::AppHandle app{nullptr, opener};
  opener->outcome = 4;
  EXPECT_EQ(print_and_play_open_pdf(app, root_.string()).error(),
            "start command failed with status exit code: 4");
  opener->outcome = static_cast<int>(0xC0000005u);
  EXPECT_EQ(print_and_play_open_pdf(app, root_.string()).error(),
            "start command failed with status exit code: 0xc0000005");
  opener->outcome = err("No such file or directory");
  EXPECT_EQ(print_and_play_open_pdf(app, root_.string()).error(),
            "Failed to execute start command: No such file or directory");
}

}  // namespace
}  // namespace quill::print_and_play
