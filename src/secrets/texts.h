#pragma once
// What the secret keeper prints and how its items look in the desktop's keyring manager.
#include <string_view>

namespace quill::secrets::texts {

// Printed once per process, the first time a secret has to stay in its file.
inline constexpr std::string_view kFileFallbackWarning =
    "WARNING: secrets are kept in user-only files because no Secret Service is reachable";

// Why a save failed when a Secret Service is there but did not take the secret.
inline constexpr std::string_view kServiceUnavailable = "the Secret Service is unavailable";

// Item labels, followed by the key.
inline constexpr std::string_view kLabelAuth0Refresh = "Quillmere Auth0 refresh token: ";
inline constexpr std::string_view kLabelGameToken = "Quillmere game-server token: ";

}  // namespace quill::secrets::texts
