// Saving the composed PDF and opening it.
#include <gmock/gmock.h>
#include <sys/stat.h>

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

// Blank names fall back to the default. Otherwise outer spaces go, inner spaces become '-', and
// one .pdf ending is set aside, its case kept. In "deck.pdf.pdf" the last ending survives and the
// dot before it becomes '_', giving "deck_pdf.pdf". A leading tab is not trimmed like a space; it
// turns into '_'.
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
  // The character step on its own leaves spaces alone and knows no ending, so the dot in "a.b" is
  // replaced like other punctuation.
  EXPECT_EQ(sanitize_pdf_name_chars("a.b \xc3\xa9"), "a_b _");
}

// Checks the order first with explicit arguments, then through a real save, where the folders come
// from the known-folders override.
TEST_F(PrintTest, OutputFolderFallsBackInOrder) {
  const fs::path dl = root_ / "dl", docs = root_ / "docs";
  EXPECT_EQ(pdf_output_dir(dl, docs), dl);
  EXPECT_EQ(pdf_output_dir(std::nullopt, docs), docs);
  EXPECT_EQ(pdf_output_dir(std::nullopt, std::nullopt), cache());

  testing::set_known_folders(testing::KnownFolders{std::nullopt, docs});
  // "JVBERg==" is base64 for the four bytes "%PDF". The docs folder does not exist before this
  // call.
  auto r = save_print_and_play_pdf("deck", "JVBERg==");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (docs / "deck.pdf").string());  // created with its parents
  EXPECT_EQ(slurp(*r), "%PDF");

  testing::set_known_folders(testing::KnownFolders{});
  r = save_print_and_play_pdf("deck", "JVBERg==");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (cache() / "deck.pdf").string());
}

// Same name, same path: a second save overwrites instead of picking a numbered name, and the
// shorter "second" leaves no tail of the longer "first version".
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
  // Symbols are reported as decimal byte values and offsets count from zero: the newline after
  // "JVBE" is symbol 10 at offset 4. Six characters lack only their padding, but five leave a lone
  // character that cannot hold a byte, hence the length error. In "QR==", R stands for 17, binary
  // 010001, whose low four bits belong to no byte and must be zero. The '-' of the URL alphabet is
  // refused too.
  const Case cases[] = {
      {"JVBE\nRg==", "Invalid PDF payload: Invalid symbol 10, offset 4."},
      {"data:application/pdf;base64,JVBERg==", "Invalid PDF payload: Invalid symbol 58, offset 4."},
      {"JVBERg", "Invalid PDF payload: Invalid padding"},
      {"QQ", "Invalid PDF payload: Invalid padding"},
      {"JVBER", "Invalid PDF payload: Invalid input length: 5"},
      {"QR==", "Invalid PDF payload: Invalid last symbol 82, offset 1."},
      {"JV-E", "Invalid PDF payload: Invalid symbol 45, offset 2."},
  };
  // Saved under the name the bad payloads use, so the last check proves that a refused payload
  // leaves an existing file alone.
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
  // create_directories cannot descend through a regular file. The empty payload is valid, so the
  // error comes from the folder and not from decoding.
  testing::set_known_folders(testing::KnownFolders{root_ / "plain" / "Downloads", std::nullopt});
  EXPECT_THAT(save_print_and_play_pdf("deck", "").error(),
              StartsWith("Failed to create output directory: "));
  // A folder in the file's place.
  testing::set_known_folders(testing::KnownFolders{root_ / "Downloads", std::nullopt});
  // Here the output folder exists and only the final name is taken by a directory, which moves the
  // failure on to the save step and its own message.
  fs::create_directories(root_ / "Downloads" / "deck.pdf");
  EXPECT_THAT(save_print_and_play_pdf("deck", "").error(), StartsWith("Failed to save PDF: "));
}

// A file with these bytes at `path`, its folders made first.
fs::path put(const fs::path& path, const std::string& bytes = "%PDF") {
  // Without the parent folders the ofstream would fail to open silently, and the test would go on
  // without its file.
  fs::create_directories(path.parent_path());
  std::ofstream(path) << bytes;
  return path;
}

// Entries of the folder, hidden temporary files included.
std::size_t entries(const fs::path& dir) {
  return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

// The one-piece save gives the reference bytes. "old" then replaces them, so the loop can tell an
// untouched target from one that is already rewritten.
TEST_F(PrintTest, APdfInPiecesIsTheSameFileAsInOne) {
  const fs::path dl = root_ / "Downloads";
  auto whole = save_print_and_play_pdf("Deck", base64_encode("%PDF-1.7 one two three %%EOF"));
  ASSERT_TRUE(whole.ok()) << whole.error();
  const std::string once = slurp(*whole);
  ASSERT_TRUE(save_print_and_play_pdf("Deck", base64_encode("old"), std::nullopt).ok());

  const std::pair<const char*, std::string> pieces[] = {
      {"first", "%PDF-1.7 one"}, {"next", " two"}, {"next", " three"}, {"last", " %%EOF"}};
  // Each piece is encoded by itself, so padding can fall in the middle of the document: " two" is
  // four bytes and encodes with a closing "==". Joining the texts before decoding would therefore
  // break; every piece has to be decoded on its own.
  for (const auto& [piece, bytes] : pieces) {
    SCOPED_TRACE(piece);
    auto r = save_print_and_play_pdf("Deck", base64_encode(bytes), std::string(piece));
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, *whole);
    // Until the last piece the old file stays as it was, beside one temporary file.
    if (std::string_view(piece) != "last") {
      EXPECT_EQ(slurp(*r), "old");
      // The two entries are Deck.pdf and the file that collects the pieces; the last piece brings
      // the count back to one.
      EXPECT_EQ(entries(dl), 2u);
    }
  }
  EXPECT_EQ(slurp(*whole), once);
  EXPECT_EQ(entries(dl), 1u);
}

// The document being saved is state that outlives a call, and one at most is open. Each check
// below depends on what the calls before it left open, so their order matters.
TEST_F(PrintTest, PiecesOutOfTurnEndTheDocumentAndLeaveNothing) {
  const fs::path dl = root_ / "Downloads";
  const std::string kNone = "Failed to save PDF: no PDF is being saved under this name";
  auto save = [](const char* name, const std::string& payload, const char* piece) {
    return save_print_and_play_pdf(name, payload, std::string(piece));
  };
  // Nothing is open yet, so a continuing piece has nothing to join.
  EXPECT_EQ(save("A", "QQ==", "next").error(), kNone);
  EXPECT_EQ(save("A", "QQ==", "last").error(), kNone);
  EXPECT_EQ(save("A", "QQ==", "middle").error(), "Failed to save PDF: unknown piece middle");

  // Another name, a bad payload, an abort and a new first piece each end the open document.
  ASSERT_TRUE(save("A", "QQ==", "first").ok());
  // The stray piece for B fails and also closes A, which is why the same call for A fails on the
  // next line.
  EXPECT_EQ(save("B", "QQ==", "next").error(), kNone);
  EXPECT_EQ(save("A", "QQ==", "next").error(), kNone);
  ASSERT_TRUE(save("A", "QQ==", "first").ok());
  // "QQ" lacks its padding. The decoding error drops the whole document, so the caller must begin
  // again with a first piece.
  EXPECT_EQ(save("A", "QQ", "next").error(), "Invalid PDF payload: Invalid padding");
  EXPECT_EQ(save("A", "QQ==", "last").error(), kNone);
  ASSERT_TRUE(save("A", "QQ==", "first").ok());
  // An abort succeeds with an empty payload, and the "last" after it finds nothing to finish.
  ASSERT_TRUE(save("A", "", "abort").ok());
  EXPECT_EQ(save("A", "QQ==", "last").error(), kNone);
  // Starting B discards A's collected bytes. The empty last piece adds nothing but still completes
  // B, so "new" is its full content and B.pdf the single entry left.
  ASSERT_TRUE(save("A", base64_encode("old"), "first").ok());
  ASSERT_TRUE(save("B", base64_encode("new"), "first").ok());
  ASSERT_TRUE(save("B", "", "last").ok());
  EXPECT_EQ(slurp(dl / "B.pdf"), "new");
  EXPECT_FALSE(fs::exists(dl / "A.pdf"));
  EXPECT_EQ(entries(dl), 1u);
}

TEST_F(PrintTest, OpenHandsTheOpenerOneAbsolutePath) {
  auto opener = std::make_shared<FakeOpener>();
  core::AppHandle app{nullptr, opener};
  const fs::path file = put(root_ / "Downloads" / "deck with space.pdf");
  const fs::path nested = put(root_ / "Downloads" / "decks" / "deck.PDF");
  const fs::path document = put(root_ / "Documents" / "deck.pdf");

  EXPECT_EQ(print_and_play_open_pdf(app, (root_ / "missing.pdf").string()).error(),
            "File does not exist: " + (root_ / "missing.pdf").string());
  // An empty path is reported as missing, with nothing after the colon, rather than being taken as
  // the current folder.
  EXPECT_EQ(print_and_play_open_pdf(app, "").error(), "File does not exist: ");
  EXPECT_TRUE(opener->opened.empty());

  // Subfolders of the output folders count, Documents is accepted while Downloads is known, and
  // the ending matches in either case.
  for (const auto& p : {file, nested, document}) ASSERT_TRUE(print_and_play_open_pdf(app, p.string()).ok());
  // The working directory belongs to the whole process. It is put back before the assertion,
  // because a failing ASSERT returns at once and would leave later tests in a folder TearDown
  // deletes.
  const fs::path cwd = fs::current_path();
  fs::current_path(root_ / "Downloads");
  Status relative = print_and_play_open_pdf(app, "deck with space.pdf");
  fs::current_path(cwd);
  ASSERT_TRUE(relative.ok());
  // The fourth entry is the relative name, which reaches the opener as the same absolute path as
  // the first.
  EXPECT_EQ(opener->opened, (std::vector<std::string>{file.string(), nested.string(),
                                                      document.string(), file.string()}));
}

TEST_F(PrintTest, OpenTakesOnlyAPdfInTheFoldersTheSaveUses) {
  auto opener = std::make_shared<FakeOpener>();
  core::AppHandle app{nullptr, opener};
  const fs::path outside = put(root_ / "outside.pdf");
  const fs::path in_cache = put(cache() / "deck.pdf");
  put(root_ / "Downloads" / "notes.txt");
  // The link sits in an allowed folder but its target does not, so the location has to be judged
  // after links are resolved.
  fs::create_symlink(outside, root_ / "Downloads" / "link.pdf");
  // A pipe has the right ending but is no regular file, so the name alone must not be enough.
  ASSERT_EQ(::mkfifo((root_ / "Downloads" / "pipe.pdf").c_str(), 0600), 0);
  const std::string not_pdf = "Not a PDF file: ";
  const std::string elsewhere = "Only PDFs in the folders print-and-play saves to can be opened: ";
  struct Case {
    fs::path path;
    const std::string& refusal;
  };
  // The kind of file is judged before its place: /etc/passwd is outside the folders too, yet gets
  // the "Not a PDF" answer. The ".." case starts with the Downloads path, so comparing raw
  // prefixes would let it through. Messages repeat the path as given, not its resolved form.
  const Case cases[] = {
      {"/etc/passwd", not_pdf},
      {root_ / "Downloads", not_pdf},
      {root_ / "Downloads" / "notes.txt", not_pdf},
      {root_ / "Downloads" / "pipe.pdf", not_pdf},
      {outside, elsewhere},
      {root_ / "Downloads" / ".." / "outside.pdf", elsewhere},
      {root_ / "Downloads" / "link.pdf", elsewhere},
      // The save writes here only when neither Downloads nor Documents is known.
      {in_cache, elsewhere},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(print_and_play_open_pdf(app, c.path.string()).error(), c.refusal + c.path.string());
  }
  EXPECT_TRUE(opener->opened.empty());
  // With both folders unknown the cache becomes the place saves go to, and the path refused above
  // is now accepted.
  testing::set_known_folders(testing::KnownFolders{std::nullopt, std::nullopt});
  ASSERT_TRUE(print_and_play_open_pdf(app, in_cache.string()).ok());
  EXPECT_EQ(opener->opened, std::vector<std::string>{in_cache.string()});
}

// An opener that ran and failed gives a number; one that could not be started gives an error, and
// the message differs.
TEST_F(PrintTest, OpenerOutcomes) {
  auto opener = std::make_shared<FakeOpener>();
  core::AppHandle app{nullptr, opener};
  const std::string file = put(root_ / "Downloads" / "deck.pdf").string();
  opener->outcome = 4;
  EXPECT_EQ(print_and_play_open_pdf(app, file).error(),
            "start command failed with status exit code: 4");
  // The cast makes the value negative in a 32-bit int. It is shown as unsigned hex, while the
  // small code 4 stays decimal.
  opener->outcome = static_cast<int>(0xC0000005u);
  EXPECT_EQ(print_and_play_open_pdf(app, file).error(),
            "start command failed with status exit code: 0xc0000005");
  opener->outcome = err("No such file or directory");
  EXPECT_EQ(print_and_play_open_pdf(app, file).error(),
            "Failed to execute start command: No such file or directory");
}

}  // namespace
}  // namespace quill::print_and_play
