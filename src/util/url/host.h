#pragma once
// Host parsing and serialising for URLs: domains, IPv4 in all its legacy forms,
// bracketed IPv6, and the opaque hosts of non-special schemes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quill::url {

// The serialised host ("example.com", "127.0.0.1", "[::1]", or an opaque host), or
// nothing when the text is not a valid host. `special` selects domain parsing.
// Domains are supported in ASCII only: a host that is, or percent-decodes to,
// anything outside ASCII does not parse.
std::optional<std::string> parse_host(std::string_view input, bool special);

std::optional<uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(uint32_t address);
std::string serialize_ipv6(const std::array<uint16_t, 8>& address);  // without brackets

}  // namespace quill::url
