#pragma once
// The map of a deck (DECK.map.json): korvel-prep writes it beside the
// deck, korvel-run copies each job's entry into the job's directory
// (map.json) and korvel-export reads it back to join korvel's atoms to the
// input molecule. One type, written and read here.
//
// {"version": 1, "deck": "a.kl", "jobs": [{"job": 1, "title": ..., "source":
//  ..., "record": 1, "conformer": 1, "smiles": ..., "atoms": [{"deck", "input",
//  "element", "type"}], "bonds": [{"a", "b", "order"}], "drive": [{"atoms",
//  "start", "end", "step"}], "estimated": [{"kind", "types", "values", "j",
//  "rule", "ring"}]}]}
//
// Maps of earlier versions of korvel-prep lack "record", "conformer",
// "drive" and "estimated"; they read with their defaults.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace korvel::tools {

inline constexpr int kMapVersion = 1;

struct MapAtom {
  int deck = 0;   // deck atom number
  int input = 0;  // 1-based atom index of the input molecule
  std::string element;
  int type = 0;   // korvel atom type
};

struct MapBond {
  int a = 0, b = 0;  // deck atom numbers, a < b
  double order = 1;  // 1, 2, 3 or 1.5 (aromatic)
};

// A driven dihedral of the job: deck atoms and the angles in degrees.
struct MapDrive {
  std::array<int, 4> atoms{};
  double start = 0, end = 0, step = 0;
};

// A constant the databases lacked, estimated by korvel-prep and written
// as one of the job's constant cards.
struct MapEstimate {
  std::string kind;            // "torsion", "bend", "outofplane" or "stretch"
  std::vector<int> types;      // the atom types of its key
  std::vector<double> values;  // the estimated constants
  int j = 0;                   // bend: the angle type J asked for (0: none)
  std::string rule;            // the generic rule that gave it
  int ring = 0;                // 3 or 4 for a small-ring table, else 0
};

struct JobMap {
  int job = 0;  // 1-based job number in the deck
  std::string title, source;
  int record = 1;     // 1-based molecule index in its source
  int conformer = 1;  // 1-based
  std::string smiles;
  std::vector<MapAtom> atoms;
  std::vector<MapBond> bonds;
  std::vector<MapDrive> drive;
  std::vector<MapEstimate> estimated;
};

struct DeckMap {
  int version = kMapVersion;
  std::string deck;  // the deck's file name
  std::vector<JobMap> jobs;
};

nlohmann::ordered_json toJson(const JobMap& m);
nlohmann::ordered_json toJson(const DeckMap& m);

// Throws std::runtime_error naming `where` and the field when a field is
// missing, of the wrong kind, or a bond order is not 1, 2, 3 or 1.5.
JobMap jobMapFromJson(const nlohmann::json& j, const std::string& where);
DeckMap deckMapFromJson(const nlohmann::json& j, const std::string& where);

}  // namespace korvel::tools
