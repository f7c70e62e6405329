/*
 * Defines the error wording as compile-time string views, inline so that all sources including the
 * header share one object per text. The three stage texts open a message, and the shorter ones
 * after them can serve as its detail.
 */
#pragma once
// Every text this module puts into an error, in one place so callers and tests share them.
#include <string_view>

namespace quill::http::texts {

// "{stage} ({url}): {detail}"
inline constexpr std::string_view kSendStage = "error sending request for url";
inline constexpr std::string_view kBodyStage = "error reading response body from url";
inline constexpr std::string_view kBuildStage = "error building request for url";

// As the detail after kSendStage this reads "error sending request for url ({url}): operation
// timed out".
inline constexpr std::string_view kTimedOut = "operation timed out";
inline constexpr std::string_view kAborted = "transfer aborted by the caller";
inline constexpr std::string_view kTooManyRedirects = "too many redirects";
inline constexpr std::string_view kSchemeRefused = "URL scheme is not allowed (only http and https)";
inline constexpr std::string_view kBadUrl = "invalid URL";
inline constexpr std::string_view kBadMethod = "invalid request method";
inline constexpr std::string_view kBadHeader = "invalid header name or value";
inline constexpr std::string_view kBadContentType = "invalid content type";
inline constexpr std::string_view kCertificate = "server certificate was not trusted";
inline constexpr std::string_view kClientInit = "could not start an HTTP transfer";

// Stands where the reason phrase would be, after the status number, not in the stage pattern.
inline constexpr std::string_view kUnknownStatus = "<unknown status code>";

}  // namespace quill::http::texts
