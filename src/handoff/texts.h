#pragma once
// Texts of the sign-in handoff. The launch replaces the start errors by its own sentence, so
// these never reach the page; the wire texts are what the game reads.
#include <string>
#include <string_view>

namespace quill::handoff::texts {

inline constexpr std::string_view kPortVar = "VELMORANT_QUILLMERE_HANDOFF_PORT";
inline constexpr std::string_view kSecretVar = "VELMORANT_QUILLMERE_HANDOFF_SECRET";
inline constexpr std::string_view kPath = "/v1/quillmere-auth";
inline constexpr std::string_view kSecretHeader = "x-velmorant-handoff-secret";
// "quillmere-auth-handoff" cut to the 15 bytes a Linux thread name may hold.
inline constexpr const char* kThreadName = "quillmere-auth-";

inline constexpr std::string_view kUnsupportedProduct =
    "Quillmere auth handoff requested for an unsupported product";
inline constexpr std::string_view kBadToken = "Quillmere Pellucine session is missing or expired";

inline std::string bind_failed(std::string_view why) {
  return "Could not start the Quillmere sign-in handoff: " + std::string(why);
}
inline std::string configure_failed(std::string_view why) {
  return "Could not configure the Quillmere sign-in handoff: " + std::string(why);
}
inline std::string port_failed(std::string_view why) {
  return "Could not read the Quillmere sign-in handoff port: " + std::string(why);
}
inline std::string thread_failed(std::string_view why) {
  return "Could not run the Quillmere sign-in handoff: " + std::string(why);
}

}  // namespace quill::handoff::texts
