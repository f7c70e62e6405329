/*
 * Fixed message texts and two helpers that complete them. A constant ending in a colon and a space
 * is a prefix, to be joined with its detail by with(); kNoPendingPdf, kNoLayoutDir and kNotUtf8
 * have no such ending and are whole messages. The constants are views of literals and stay valid
 * for the whole run, while both helpers return strings that own their text.
 */
#pragma once
// Every text the print-and-play commands hand to the page.
#include <string>
#include <string_view>

namespace quill::print_and_play::texts {

inline constexpr std::string_view kTokenLookupFailed = "Auth token lookup failed: ";

inline constexpr std::string_view kCreateOutputDirFailed = "Failed to create output directory: ";
inline constexpr std::string_view kInvalidPayload = "Invalid PDF payload: ";
inline constexpr std::string_view kSaveFailed = "Failed to save PDF: ";
inline constexpr std::string_view kNoPendingPdf = "no PDF is being saved under this name";
// The view is copied into a string before joining, so the result doesn't depend on piece staying
// alive.
inline std::string unknown_piece(std::string_view piece) {
  return "unknown piece " + std::string(piece);
}
inline constexpr std::string_view kFileMissing = "File does not exist: ";
inline constexpr std::string_view kNotPdf = "Not a PDF file: ";
inline constexpr std::string_view kOutsidePdfFolders =
    "Only PDFs in the folders print-and-play saves to can be opened: ";
inline constexpr std::string_view kOpenerFailed = "Failed to execute start command: ";
inline constexpr std::string_view kOpenerStatus = "start command failed with status exit code: ";

inline constexpr std::string_view kReadLayoutFailed = "Failed to read layout config override: ";
inline constexpr std::string_view kInvalidLayoutJson = "Invalid layout config JSON: ";
inline constexpr std::string_view kNoLayoutDir = "Failed to resolve layout config directory";
inline constexpr std::string_view kCreateLayoutDirFailed =
    "Failed to create layout config directory: ";
inline constexpr std::string_view kWriteLayoutFailed = "Failed to write layout config override: ";
inline constexpr std::string_view kClearLayoutFailed = "Failed to clear layout config override: ";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Nothing is put between the two parts, so the prefix must bring its own separator: kNotPdf with
// "a.txt" gives "Not a PDF file: a.txt".
inline std::string with(std::string_view prefix, std::string_view detail) {
  return std::string(prefix) + std::string(detail);
}

}  // namespace quill::print_and_play::texts
