/*
 * Builds and reads the session's messages as positional MessagePack arrays, where a field's key is
 * its index. For sending, data_updated_envelope writes the whole catalogue through card and deck
 * into one Writer, and frames_of cuts such an envelope into numbered chunks. For receiving,
 * read_frame unpacks one frame and auth_token looks for the token inside an envelope. Joining the
 * payloads of several frames is left to the caller. Malformed input gives nullopt, not an
 * exception.
 */
#include "fakes/session_messages.h"

#include <algorithm>

#include "fakes/msgpack_lite.h"

namespace quill::fakes::session {
namespace {

using msgpack::Value;
using msgpack::Writer;

constexpr int kMessageTypeServer = 3;
constexpr int kDataUpdatedEvent = 0;      // ServerEvent union key
constexpr int kAuthCommand = 0;           // ClientCommand union key
constexpr int kFluxmorenCardData = 1;     // CardData union key
// Must equal the number of values card writes, or the reader would take what follows the card as
// its fields.
constexpr std::size_t kCardFields = 114;  // keys 0 to 113

// Both elements of an identifier carry the same id.
void identifier(Writer& w, const std::string& id) { w.array(2).str(id).str(id); }

void optional_int(Writer& w, const std::optional<int>& v) {
  if (v) {
    w.integer(*v);
  } else {
    w.nil();
  }
}

// The order of the calls is the format: leaving one out moves each later field down by one key. A
// field without a value is therefore written as nil, not skipped.
void card(Writer& w, const FirmCard& c) {
  w.array(2).integer(kFluxmorenCardData).array(kCardFields);
  w.str(c.variant);                        // 0 Variant
  identifier(w, c.id);                     // 1 Identifier
  w.integer(0);                            // 2 PremiumLevel: Basic
  w.str(c.art_name);                       // 3 ArtName
  w.nil();                                 // 4 unused
  w.nil();                                 // 5 Cost: the numeric cost below stands for it
  w.str(c.name);                           // 6 Name
  w.integer(c.attack);                     // 7 Attack
  w.integer(0);                            // 8 Armor
  w.integer(c.health);                     // 9 Health
  w.str(c.text);                           // 10 Text
  w.str("");                               // 11 RequiredHero
  w.boolean(true);                         // 12 IsCollectible
  w.str(c.rarity);                         // 13 Rarity
  w.array(c.subtypes.size());              // 14 Subtypes
  for (const auto& s : c.subtypes) w.str(s);
  w.array(2).map(0).map(0);                // 15 VariantSpecificData
  w.integer(c.sku);                        // 16 CardSKUId
  w.integer(3);                            // 17 MaxDeckCopies
  // 82 nils hold the places of keys 18 to 99, so that the cost lands on key 100.
  for (int key = 18; key < 100; ++key) w.nil();
  optional_int(w, c.cost);                 // 100 NumericCost
  w.boolean(c.zelnik);                     // 101 CanBeZelniked
  w.integer(c.color);                      // 102 Color
  w.array(2).integer(c.color).integer(c.ram1);  // 103 Ram1
  w.array(2).integer(c.color).integer(c.ram2);  // 104 Ram2
  optional_int(w, c.base_power);           // 105 BasePower
  w.integer(c.power_modifier);             // 106 PowerModifier
  w.boolean(false);                        // 107 IsVariablePower
  w.str(c.subtitle);                       // 108 Subtitle
  w.str(c.set);                            // 109 Set
  w.str("dev_" + c.id);                    // 110 DevName
  w.str(c.notes);                          // 111 Notes
  w.integer(c.card_type);                  // 112 CardTypeEnum
  w.str(c.set_number);                     // 113 SetNumber
}

void deck(Writer& w, const FirmDeck& d, const std::string& owner) {
  // Counts the deck's top-level values; entries and legends take one key each, however many
  // elements they hold.
  w.array(15);
  w.str(d.name);                 // 0 Name
  w.nil().nil().nil();           // 1-3 Hero, Equipment1, Equipment2
  w.array(d.entries.size());     // 4 Entries
  for (const auto& e : d.entries) {
    w.array(2);
    identifier(w, e.card_id);
    w.integer(e.quantity);
  }
  w.str(d.variant);              // 5 GameVariant
  w.nil();                       // 6 CardBack
  w.integer(d.id);               // 7 Id
  w.array(d.legends.size());     // 8 Legends
  for (const auto& l : d.legends) identifier(w, l);
  w.str("private");              // 9 Visibility
  w.str("");                     // 10 Folder
  // The same player id that data_updated_envelope writes, which makes the player the owner of each
  // deck.
  w.integer(7);                  // 11 OwnerPlayerId
  w.str(owner);                  // 12 OwnerPlayerName
  w.array(0).array(0);           // 13 SpiritEntries, 14 SideboardEntries
}

}  // namespace

std::optional<Frame> read_frame(std::string_view bytes) {
  auto v = msgpack::read(bytes);
  if (!v || v->kind != Value::Kind::array || v->items.size() != 4) return std::nullopt;
  for (int k = 0; k < 3; ++k)
    if (v->items[k].kind != Value::Kind::integer) return std::nullopt;
  const Value& payload = v->items[3];
  // Nil is accepted as an empty payload: the string of a nil Value was never filled, so the frame
  // gets "".
  if (payload.kind != Value::Kind::bin && !payload.is_nil()) return std::nullopt;
  return Frame{v->items[0].i, v->items[1].i, v->items[2].i, payload.s};
}

std::vector<std::string> frames_of(std::string_view envelope, std::uint32_t transport_id,
                                   std::size_t chunk) {
  // Rounds up, so 61441 bytes in chunks of 61440 give 2. The minimum of one lets an empty envelope
  // still travel as a frame. `chunk` must not be zero.
  const std::size_t count = std::max<std::size_t>(1, (envelope.size() + chunk - 1) / chunk);
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < count; ++i) {
    Writer w;
    w.array(4).integer(transport_id).integer(std::int64_t(i)).integer(std::int64_t(count));
    // substr stops at the end of the envelope, so the last chunk is simply shorter.
    w.bin(envelope.substr(i * chunk, chunk));
    frames.push_back(w.take());
  }
  return frames;
}

std::optional<std::string> auth_token(std::string_view envelope) {
  auto v = msgpack::read(envelope);
  if (!v || v->kind != Value::Kind::array) return std::nullopt;
  // at answers nil for an envelope with fewer than five elements, and the kind check below then
  // refuses it.
  const Value& command = v->at(4);  // ClientCommand union: [key, body]
  if (command.kind != Value::Kind::array || command.items.size() != 2) return std::nullopt;
  if (command.items[0].kind != Value::Kind::integer || command.items[0].i != kAuthCommand)
    return std::nullopt;
  // A body that is no array, or an empty one, gives nil here and fails the string check, so it
  // needs no test of its own.
  const Value& token = command.items[1].at(0);
  if (token.kind != Value::Kind::str) return std::nullopt;
  return token.s;
}

std::string data_updated_envelope(const FirmCatalogue& catalogue, const std::string& player_name,
                                  std::int32_t message_id, std::int64_t unix_seconds) {
  Writer w;
  // The envelope's six values are the id, the type, the time, the event pair and the two nils
  // written at the end.
  w.array(6).integer(message_id).integer(kMessageTypeServer).timestamp(unix_seconds, 0);
  // The 13 fields are three for the player, one for the catalogue, one for the decks, five nils
  // and three closing values.
  w.array(2).integer(kDataUpdatedEvent).array(13);
  w.integer(7).str(player_name).integer(0);  // PlayerId, PlayerName, AvatarIndex
  // The catalogue is a single field made of the version, the cards and the aliases, so the empty
  // map after the card loop still belongs to it.
  w.array(3).str(catalogue.version).array(catalogue.cards.size());
  for (const auto& c : catalogue.cards) card(w, c);
  w.map(0);  // PrintingAliases
  w.array(catalogue.decks.size());
  for (const auto& d : catalogue.decks) deck(w, d, player_name);
  for (int key = 5; key <= 9; ++key) w.nil();
  w.array(0).array(0).boolean(false);  // CommunityDecks, CommunityFolders, IsAdmin
  w.nil().nil();                       // ClientCommand, GameEvent
  return w.take();
}

}  // namespace quill::fakes::session
