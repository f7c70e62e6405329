#pragma once
// Test builds only: the arguments a WebDriver may start the launcher with. `--automation` alone
// switches automation on; `--automation --test-seam FILE` also applies FILE before the window or
// any request exists:
//   {"routes": [{"host": "api.example", "port": 443, "to": "127.0.0.1", "toPort": 40123}],
//    "ca": "/path/ca.pem", "dialogAnswers": "/path/answers.json", "updaterPubkey": "<base64>"}
// Routes send a host's connections to a loopback server (127.0.0.0/8 only), "ca" replaces the
// trusted certificates, "dialogAnswers" answers the file chooser (shell/dialog_answers.h),
// "updaterPubkey" is the minisign key the test's own updates are signed with.
// Release builds compile none of this and read no arguments.
#include <string>
#include <vector>

#include "util/base/result.h"

namespace quill::app {

// Whether automation was asked for; the error says why the arguments or the file are unusable.
Result<bool> apply_test_arguments(const std::vector<std::string>& args);

}  // namespace quill::app
