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
// A domain that is, or percent-decodes to, text outside ASCII, or that has a label beginning
// with "xn--", is mapped to ASCII by UTS #46 as browsers do; other ASCII domains are
// lower-cased.
std::optional<std::string> parse_host(std::string_view input, bool special);

std::optional<uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input);
std::string serialize_ipv4(uint32_t address);
std::string serialize_ipv6(const std::array<uint16_t, 8>& address);  // without brackets

}  // namespace quill::url
