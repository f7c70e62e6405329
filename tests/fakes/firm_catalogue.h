#pragma once
// The card catalogue and decks the loopback firm's game server holds for every player, in the
// terms of the server's own card records.
#include <optional>
#include <string>
#include <vector>

namespace quill::fakes {

struct FirmCard {
  std::string variant = "fluxmoren";
  std::string id;
  std::string art_name;  // empty: the card has none
  std::string name;
  std::string subtitle;
  std::string text;
  std::string rarity;
  std::vector<std::string> subtypes;
  int card_type = 2;  // flags: 1 Legend, 2 Unit, 4 Gear, 8 Program
  int color = 0;      // 0 None, 1 Yellow, 2 Purple, 3 Red, 4 Blue, 5 Green
  std::optional<int> cost;
  int ram1 = 0, ram2 = 0;
  std::optional<int> base_power;
  int power_modifier = 0;
  int attack = 0, health = 0;
  bool zelnik = false;
  std::string set = "Core";
  std::string set_number;
  std::string notes;
  int sku = 0;
};

struct FirmDeckEntry {
  std::string card_id;
  int quantity = 1;
};

struct FirmDeck {
  int id = 0;
  std::string name;
  std::string variant = "fluxmoren";
  std::vector<std::string> legends;
  std::vector<FirmDeckEntry> entries;
};

struct FirmCatalogue {
  std::string version;
  std::vector<FirmCard> cards;
  std::vector<FirmDeck> decks;
  // Art names the server has pictures for; a card may name one it lacks.
  std::vector<std::string> art_names;
};

// Enough cards that the data message needs more than one transport chunk; a 60-card deck, a
// 9-card deck, and a deck of another game that the launcher must not show.
const FirmCatalogue& firm_catalogue();

}  // namespace quill::fakes
