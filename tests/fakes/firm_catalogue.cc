/*
 * Builds one fixed set of cards, decks and art names on first use and hands out the same constant
 * object from then on. The hand-made cards come first and cover special cases, then the generated
 * drones add bulk. After that, build numbers all cards in order, fills the decks by card id and
 * derives the art names from the finished list. Decks refer to cards by id text alone, so changing
 * an id means changing the decks too.
 */
#include "fakes/firm_catalogue.h"

#include <set>

namespace quill::fakes {
namespace {

// The set number is the id after its first dash: "FX-001" gives "001". Without a dash, npos + 1
// wraps to 0 and the whole id is used. The art name starts as the card's name, and callers
// override it where the two differ.
FirmCard card(std::string id, std::string name, int type, int color, std::string rarity) {
  FirmCard c;
  c.id = std::move(id);
  c.name = std::move(name);
  c.art_name = c.name;
  c.card_type = type;
  c.color = color;
  c.rarity = std::move(rarity);
  c.set_number = c.id.substr(c.id.find('-') + 1);
  return c;
}

std::vector<FirmCard> hand_made() {
  std::vector<FirmCard> cards;
  FirmCard legend = card("FX-001", "Marrow Queen Ysolde", 1, 3, "Iconic");
  legend.subtitle = "Warden of the Ember Gate";
  legend.text = "When Ysolde enters, draw a card.\nYour Units cost 1 less.";
  legend.base_power = 4;
  legend.health = 4;
  cards.push_back(legend);

  FirmCard drake = card("FX-002", "Ember Drake", 2, 3, "Rare");
  drake.text = "Flying.\n\nWhen this attacks, deal 1 damage to each enemy Unit.";
  drake.cost = 4;
  drake.ram1 = 2;
  drake.base_power = 5;
  drake.subtypes = {"Dragon", "Elemental"};
  cards.push_back(drake);

  FirmCard visor = card("FX-003", "Tidecaller Visor", 4, 4, "Uncommon");
  visor.text = "The equipped Unit gets +2 power.";
  visor.cost = 2;
  visor.power_modifier = 2;
  visor.zelnik = true;
  cards.push_back(visor);

  FirmCard patch = card("FX-004", "Hotfix Patch", 8, 1, "Common");
  patch.text = "Restore a Unit to full health. Draw a card.";
  patch.cost = 1;
  patch.ram1 = 1;
  patch.ram2 = 1;
  cards.push_back(patch);

  FirmCard scout = card("FX-005", "Grove Scout", 2, 5, "Common");
  scout.text = "Scout 2.";
  scout.cost = 1;
  scout.base_power = 1;
  scout.subtypes = {"Elf"};
  cards.push_back(scout);

  FirmCard warden = card("FX-006", "Violet Warden", 2, 2, "Epic");
  warden.text = "Shield.\nWhen an ally is destroyed, gain 1 Zelnik.";
  warden.cost = 3;
  warden.base_power = 3;
  warden.zelnik = true;
  cards.push_back(warden);

  // No picture on the server: the sheet shows its placeholder.
  FirmCard ghost = card("FX-007", "Unseen Courier", 2, 0, "Common");
  ghost.art_name = "Unseen Courier (no art yet)";
  ghost.cost = 2;
  ghost.base_power = 2;
  cards.push_back(ghost);

  // No art name at all.
  FirmCard blank = card("FX-008", "Spare Parts", 4, 0, "Common");
  blank.art_name.clear();
  // A cost of zero is set, unlike the legend's cost, which stays empty.
  blank.cost = 0;
  cards.push_back(blank);

  // Another game's card in the same catalogue.
  FirmCard other = card("QV-100", "Varnholt Sentinel", 2, 4, "Rare");
  other.variant = "quillmere";
  cards.push_back(other);
  return cards;
}

// A long run of similar cards, so the catalogue outgrows one transport chunk (61440 bytes).
void add_drones(std::vector<FirmCard>& cards) {
  static const char* kColours[] = {"Yellow", "Purple", "Red", "Blue", "Green"};
  for (int n = 1; n <= 180; ++n) {
    // Runs 1 to 5, matching the colour codes, and is one above the index into kColours: n = 1
    // gives 2, Purple; n = 5 gives 1, Yellow. Multiples of ten are also multiples of five, so the
    // Rare drones are all Yellow.
    const int colour = 1 + (n % 5);
    FirmCard d = card("FX-" + std::to_string(100 + n), std::string(kColours[colour - 1]) + " Drone Mk " +
                                                          std::to_string(n),
                      2, colour, n % 10 == 0 ? "Rare" : "Common");
    d.art_name = std::string(kColours[colour - 1]) + " Drone";  // five pictures for the swarm
    d.text = "Swarm " + std::to_string(1 + n % 3) + ".\nWhen this is destroyed, your next Drone costs 1 less.";
    d.notes = "Balance pass " + std::to_string(n) + ": tuned for the playtest ladder; keep the swarm "
              "curve flat between two and four resources.";
    d.cost = 1 + n % 4;
    d.base_power = 1 + n % 3;
    d.subtypes = {"Drone", "Construct"};
    cards.push_back(std::move(d));
  }
}

FirmCatalogue build() {
  FirmCatalogue c;
  c.version = "playtest-2026.12";
  c.cards = hand_made();
  add_drones(c.cards);
  int sku = 5000;
  // Numbers follow list order: the nine hand-made cards get 5000 to 5008 and the drones 5009 to
  // 5188. A card inserted earlier shifts the numbers of those after it.
  for (auto& card : c.cards) card.sku = sku++;

  FirmDeck ember{41, "Ember Rush", "fluxmoren", {"FX-001"}, {}};
  // 59 cards after the legend: 60 printed.
  ember.entries = {{"FX-002", 3}, {"FX-003", 3}, {"FX-004", 3}, {"FX-005", 3}, {"FX-006", 3},
                   {"FX-007", 2}, {"FX-008", 2}};
  // The rows above hold 5 x 3 + 2 x 2 = 19 cards; twenty drones at two copies add 40.
  for (int n = 1; n <= 20; ++n) ember.entries.push_back({"FX-" + std::to_string(100 + n), 2});
  FirmDeck tide{42, "Tide Starter", "Fluxmoren", {"FX-001"}, {{"FX-003", 2}, {"FX-005", 3}, {"FX-006", 3}}};
  FirmDeck mirror{43, "Varnholt Mirror", "quillmere", {}, {{"QV-100", 3}}};
  c.decks = {ember, tide, mirror};

  std::set<std::string> names;
  // FX-007 keeps a non-empty art name but is left out here, so no picture route is made for it.
  // The set merges the drones' repeated names and sorts them, leaving twelve: seven from hand-made
  // cards and five from drones.
  for (const auto& card : c.cards)
    if (!card.art_name.empty() && card.id != "FX-007") names.insert(card.art_name);
  c.art_names.assign(names.begin(), names.end());
  return c;
}

}  // namespace

const FirmCatalogue& firm_catalogue() {
  static const FirmCatalogue catalogue = build();
  return catalogue;
}

}  // namespace quill::fakes
