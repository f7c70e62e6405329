#pragma once
// The game server's side of the print-and-play session: message envelopes in MessagePack and
// the transport frames that carry them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/firm_catalogue.h"

namespace quill::fakes::session {

inline constexpr std::size_t kChunkBytes = 61440;
inline constexpr std::size_t kMaxEnvelopeBytes = 4194304;

struct Frame {
  std::int64_t message_id = 0;
  std::int64_t chunk_index = 0;
  std::int64_t chunk_count = 0;
  std::string payload;
};

// A 4-element [id, index, count, bin] frame, or nothing.
std::optional<Frame> read_frame(std::string_view bytes);
// The frames of one envelope, chunks of at most `chunk` bytes, all under one transport id.
std::vector<std::string> frames_of(std::string_view envelope, std::uint32_t transport_id,
                                   std::size_t chunk = kChunkBytes);

// The token of a client envelope whose command is an AuthCommand, or nothing.
std::optional<std::string> auth_token(std::string_view envelope);

// A server envelope (id `message_id`, type Server) holding a DataUpdatedEvent with the
// player's name, the whole catalogue and its decks.
std::string data_updated_envelope(const FirmCatalogue& catalogue, const std::string& player_name,
                                  std::int32_t message_id, std::int64_t unix_seconds);

}  // namespace quill::fakes::session
