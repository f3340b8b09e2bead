#include "common/map.h"

#include <stdexcept>

#include "common/json_fields.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace korvel::tools {

namespace {

// A list field, empty when missing or null.
json listField(const json& j, const char* key, const std::string& where) {
  const json list = optionalField<json>(j, key, json::array(), where);
  if (!list.is_array()) throw std::runtime_error(where + ": \"" + key + "\" is not a list");
  return list;
}

std::string item(const std::string& where, const char* list, std::size_t i) {
  return where + ", " + list + "[" + std::to_string(i) + "]";
}

}  // namespace

ordered_json toJson(const JobMap& m) {
  ordered_json j;
  j["job"] = m.job;
  j["title"] = m.title;
  j["source"] = m.source;
  j["record"] = m.record;
  j["conformer"] = m.conformer;
  j["smiles"] = m.smiles;
  j["atoms"] = ordered_json::array();
  for (const MapAtom& a : m.atoms)
    j["atoms"].push_back({{"deck", a.deck}, {"input", a.input}, {"element", a.element}, {"type", a.type}});
  j["bonds"] = ordered_json::array();
  for (const MapBond& b : m.bonds) {
    ordered_json o = {{"a", b.a}, {"b", b.b}};
    // Whole orders as integers, the aromatic 1.5 as a number.
    if (b.order == 1.5) o["order"] = 1.5;
    else o["order"] = static_cast<int>(b.order);
    j["bonds"].push_back(o);
  }
  j["drive"] = ordered_json::array();
  for (const MapDrive& d : m.drive)
    j["drive"].push_back({{"atoms", d.atoms}, {"start", d.start}, {"end", d.end}, {"step", d.step}});
  j["estimated"] = ordered_json::array();
  for (const MapEstimate& e : m.estimated) {
    ordered_json o;
    o["kind"] = e.kind;
    o["types"] = e.types;
    o["values"] = e.values;
    if (e.j != 0) o["j"] = e.j;
    o["rule"] = e.rule;
    if (e.ring != 0) o["ring"] = e.ring;
    j["estimated"].push_back(o);
  }
  return j;
}

ordered_json toJson(const DeckMap& m) {
  ordered_json j;
  j["version"] = m.version;
  j["deck"] = m.deck;
  j["jobs"] = ordered_json::array();
  for (const JobMap& job : m.jobs) j["jobs"].push_back(toJson(job));
  return j;
}

JobMap jobMapFromJson(const json& j, const std::string& where) {
  JobMap m;
  m.job = needField<int>(j, "job", where);
  m.title = optionalField<std::string>(j, "title", "", where);
  m.source = optionalField<std::string>(j, "source", "", where);
  m.record = optionalField<int>(j, "record", 1, where);
  m.conformer = optionalField<int>(j, "conformer", 1, where);
  m.smiles = optionalField<std::string>(j, "smiles", "", where);
  const json atoms = needField<json>(j, "atoms", where);
  if (!atoms.is_array()) throw std::runtime_error(where + ": \"atoms\" is not a list");
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const std::string w = item(where, "atoms", i);
    MapAtom a;
    a.deck = needField<int>(atoms[i], "deck", w);
    a.input = optionalField<int>(atoms[i], "input", 0, w);
    a.element = needField<std::string>(atoms[i], "element", w);
    a.type = optionalField<int>(atoms[i], "type", 0, w);
    m.atoms.push_back(a);
  }
  const json bonds = listField(j, "bonds", where);
  for (std::size_t i = 0; i < bonds.size(); ++i) {
    const std::string w = item(where, "bonds", i);
    MapBond b;
    b.a = needField<int>(bonds[i], "a", w);
    b.b = needField<int>(bonds[i], "b", w);
    b.order = needField<double>(bonds[i], "order", w);
    if (b.order != 1 && b.order != 2 && b.order != 3 && b.order != 1.5) {
      throw std::runtime_error(w + ": bond order " + bonds[i].at("order").dump() + " is not 1, 2, 3 or 1.5");
    }
    m.bonds.push_back(b);
  }
  const json drive = listField(j, "drive", where);
  for (std::size_t i = 0; i < drive.size(); ++i) {
    const std::string w = item(where, "drive", i);
    MapDrive d;
    d.atoms = needField<std::array<int, 4>>(drive[i], "atoms", w);
    d.start = needField<double>(drive[i], "start", w);
    d.end = needField<double>(drive[i], "end", w);
    d.step = needField<double>(drive[i], "step", w);
    m.drive.push_back(d);
  }
  const json estimated = listField(j, "estimated", where);
  for (std::size_t i = 0; i < estimated.size(); ++i) {
    const std::string w = item(where, "estimated", i);
    MapEstimate e;
    e.kind = needField<std::string>(estimated[i], "kind", w);
    e.types = optionalField<std::vector<int>>(estimated[i], "types", {}, w);
    e.values = optionalField<std::vector<double>>(estimated[i], "values", {}, w);
    e.j = optionalField<int>(estimated[i], "j", 0, w);
    e.rule = optionalField<std::string>(estimated[i], "rule", "", w);
    e.ring = optionalField<int>(estimated[i], "ring", 0, w);
    m.estimated.push_back(e);
  }
  return m;
}

DeckMap deckMapFromJson(const json& j, const std::string& where) {
  DeckMap m;
  m.version = optionalField<int>(j, "version", kMapVersion, where);
  m.deck = optionalField<std::string>(j, "deck", "", where);
  const json jobs = needField<json>(j, "jobs", where);
  if (!jobs.is_array()) throw std::runtime_error(where + ": \"jobs\" is not a list");
  for (std::size_t i = 0; i < jobs.size(); ++i) m.jobs.push_back(jobMapFromJson(jobs[i], item(where, "jobs", i)));
  return m;
}

}  // namespace korvel::tools
