/*
 * Holds the fixed strings of the admin commands and two small functions that join them with
 * details. Some strings are whole messages or codes, others are prefixes that end in ": " and
 * expect a detail after them. Prefixes can be nested, and the re-ingest command also compares an
 * error against one of them, so wording and punctuation matter beyond display.
 */
#pragma once
// Every code and text the admin commands hand to the page.
#include <string>
#include <string_view>

namespace quill::admin::texts {

// Returned both when nobody is signed in and when the pair belongs to another address, so the page
// cannot tell the two apart.
inline constexpr std::string_view kNotAuthed = "adminNotAuthed";
// Covers each status outside 200 to 299 at sign-in, so a 500 gives this code as well as a 401.
inline constexpr std::string_view kInvalidCredentials = "invalidAdminCredentials";
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";
inline constexpr std::string_view kLockError = "Lock error: ";
// admin_reingest_quillmere_card_data also tests whether an error starts with this text.
inline constexpr std::string_view kNetworkError = "Network error: ";
inline constexpr std::string_view kInvalidResponse = "Invalid response: ";
// Nested inside kInvalidResponse, giving "Invalid response: error decoding response body: ..." for
// a complete body that does not fit the record.
inline constexpr std::string_view kDecodingBody = "error decoding response body: ";
inline constexpr std::string_view kReadFileFailed = "Failed to read file: ";
inline constexpr std::string_view kNotRegularFile = "not a regular file";
// The path that was refused follows directly.
inline constexpr std::string_view kFileNotChosen =
    "Only a file chosen in the file dialog can be uploaded: ";

// Each command's failure template reads "<prefix> failed (<status>): <body>".
inline constexpr std::string_view kPromote = "Promote";
inline constexpr std::string_view kListInvites = "List invites";
inline constexpr std::string_view kCreateInvites = "Create invites";
inline constexpr std::string_view kGetEntitlements = "Get entitlements";
inline constexpr std::string_view kGrantEntitlement = "Grant entitlement";
inline constexpr std::string_view kRevokeEntitlement = "Revoke entitlement";
inline constexpr std::string_view kUpload = "Upload";
inline constexpr std::string_view kCardRefresh = "Card refresh";

// failed("Upload", 413, "too big") gives "Upload failed (413): too big". An empty body leaves the
// closing ": " in place.
inline std::string failed(std::string_view prefix, int status, std::string_view body) {
  return std::string(prefix) + " failed (" + std::to_string(status) + "): " + std::string(body);
}

// Card-data re-ingest.
inline constexpr std::string_view kReingestCouldNotAuthorize =
    "Quillmere Pellucine could not authorize Card Data access. Please try again.";
// Stands for any failed token lookup; the underlying error is not passed on.
inline constexpr std::string_view kReingestNoAccess =
    "This Quillmere Pellucine account does not have Card Data access.";
inline constexpr std::string_view kReingestCouldNotStart =
    "Quillmere Pellucine could not start Card Data access.";
// Goes to stderr only; the page gets kReingestCouldNotAuthorize.
inline constexpr std::string_view kReingestUntrustedLine =
    "Quillmere card refresh rejected: untrusted API destination";
// Also for stderr, written when the token lookup throws rather than returns an error.
inline constexpr std::string_view kReingestLookupLine =
    "Quillmere card refresh failed: native session lookup";

// Adds no separator, which is why the prefixes carry their own ": ".
inline std::string with(std::string_view prefix, std::string_view detail) {
  return std::string(prefix) + std::string(detail);
}

}  // namespace quill::admin::texts
