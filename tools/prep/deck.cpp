#include "deck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "estimate.h"
#include "typing.h"

namespace korvel::prep {

std::string intField(long value, int width) {
  std::string s = std::to_string(value);
  if (static_cast<int>(s.size()) > width) throw PrepError("value " + s + " does not fit in " + std::to_string(width) + " columns");
  return std::string(width - s.size(), ' ') + s;
}

std::string realField(double value, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s = buf;
  // A value that rounds to zero is punched without a sign.
  if (s.find_first_not_of("-0.") == std::string::npos) std::snprintf(buf, sizeof buf, "%.*f", decimals, 0.0), s = buf;
  if (static_cast<int>(s.size()) > width) throw PrepError("value " + s + " does not fit in " + std::to_string(width) + " columns");
  return std::string(width - s.size(), ' ') + s;
}

namespace {

// An angle of the driver card, an F5.0 field: whole degrees without a
// point (as the example decks write them), otherwise with the fewest
// decimals that hold the value.
std::string angleField(double value, const std::string& option) {
  if (value == std::round(value) && std::fabs(value) <= 9999) return intField(std::lround(value), 5);
  for (int d = 1; d <= 3; ++d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", d, value);
    if (std::string(buf).size() > 5) break;
    if (std::fabs(std::atof(buf) - value) < 1e-9) return std::string(5 - std::string(buf).size(), ' ') + buf;
  }
  std::ostringstream s;
  s << option << ": the angle " << value << " does not fit the 5 columns of the driver card";
  throw PrepError(s.str());
}

std::string trimmed(const std::string& t) {
  const auto b = t.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return t.substr(b, t.find_last_not_of(" \t\r\n") + 1 - b);
}

// The title as punched: printable ASCII only, at most 60 columns.
std::string cardTitle(const std::string& title) {
  std::string t;
  for (unsigned char c : trimmed(title)) t += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  if (t.size() > 60) t.resize(60);
  return trimmed(t);
}

std::string cards16(const std::vector<int>& v) {
  std::string s;
  for (int x : v) s += intField(x, 5);
  return s + "\n";
}

void refuse(const Molecule& m, const std::string& what) { throw PrepError(m.where() + ": " + what); }

void tooBig(const Molecule& m, const std::string& what, long have, int limit) {
  refuse(m, "too big for korvel's tables: " + std::to_string(have) + " " + what + " (the limit is " +
                std::to_string(limit) + ")");
}

// Chains that cover every bond of the skeleton (bonds between atoms with
// two or more neighbours) exactly once: korvel collects a bond once per
// appearance, so no bond may be given twice. Each chain starts at the
// lowest atom with an odd number of unused bonds (a chain must end at such
// an atom) or, when there is none, at the lowest atom with unused bonds, so
// a ring comes out closed ("1 2 3 4 5 6 1"); it takes the lowest unused
// neighbour at each step and stops at 16 atoms, the width of a card.
std::vector<std::vector<int>> chains(std::vector<std::set<int>> rem) {
  std::vector<std::vector<int>> lists;
  const int n = static_cast<int>(rem.size());
  for (;;) {
    int start = -1;
    for (int v = 1; v < n && start < 0; ++v)
      if (rem[v].size() % 2 == 1) start = v;
    for (int v = 1; v < n && start < 0; ++v)
      if (!rem[v].empty()) start = v;
    if (start < 0) break;
    std::vector<int> list{start};
    int cur = start;
    while (static_cast<int>(list.size()) < Limits::listAtoms && !rem[cur].empty()) {
      const int next = *rem[cur].begin();
      rem[cur].erase(next);
      rem[next].erase(cur);
      list.push_back(next);
      cur = next;
    }
    lists.push_back(list);
  }
  return lists;
}

}  // namespace

Drive parseDrive(const std::string& text, const std::string& option) {
  const std::string usage = option + " " + text + ": expected A,B,C,D:START:END:STEP (atoms 1-based in the input molecule, angles in degrees)";
  std::vector<std::string> parts;
  std::stringstream ss(text);
  std::string part;
  while (std::getline(ss, part, ':')) parts.push_back(part);
  if (parts.size() != 4) throw PrepError(usage);
  Drive d;
  std::stringstream as(parts[0]);
  int k = 0;
  while (std::getline(as, part, ',')) {
    if (k == 4) throw PrepError(usage);
    std::size_t used = 0;
    try {
      d.atoms[k] = std::stoi(part, &used);
    } catch (const std::exception&) {
      throw PrepError(usage);
    }
    if (used != part.size() || d.atoms[k] < 1) throw PrepError(usage);
    ++k;
  }
  if (k != 4) throw PrepError(usage);
  double* fields[3] = {&d.start, &d.end, &d.step};
  for (int i = 0; i < 3; ++i) {
    std::size_t used = 0;
    try {
      *fields[i] = std::stod(parts[i + 1], &used);
    } catch (const std::exception&) {
      throw PrepError(usage);
    }
    if (used != parts[i + 1].size() || !std::isfinite(*fields[i]) || std::fabs(*fields[i]) > 360)
      throw PrepError(usage + "; angles lie between -360 and 360");
  }
  std::set<int> distinct(d.atoms.begin(), d.atoms.end());
  if (distinct.size() != 4) throw PrepError(option + " " + text + ": the four atoms must be different");
  angleField(d.start, option);
  angleField(d.end, option);
  angleField(d.step, option);
  return d;
}

Job buildJob(const Molecule& m, const std::vector<int>& types, const JobOptions& options,
             const ConstantCards* constants) {
  const bool cards = constants != nullptr && !constants->empty();
  const int n = static_cast<int>(m.atoms.size());
  if (n < 3) refuse(m, "korvel needs at least 3 atoms (a header card with 2 or fewer ends its run)");
  if (n > Limits::atoms) tooBig(m, "atoms", n, Limits::atoms);

  // Deck numbering: heavy atoms first, then hydrogens, each in input order,
  // so that the skeleton stays within the atom numbers of the packed codes.
  Job job;
  std::vector<int> toDeck(n + 1, 0);
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < n; ++i)
      if ((m.atoms[i].element == 1) == (pass == 1)) {
        job.deckToInput.push_back(i + 1);
        toDeck[i + 1] = static_cast<int>(job.deckToInput.size());
      }

  std::vector<std::set<int>> adj(n + 1);
  for (const Bond& b : m.bonds) {
    adj[toDeck[b.a + 1]].insert(toDeck[b.b + 1]);
    adj[toDeck[b.b + 1]].insert(toDeck[b.a + 1]);
  }
  for (int v = 1; v <= n; ++v)
    if (static_cast<int>(adj[v].size()) > Limits::neighbours)
      refuse(m, "input atom " + std::to_string(job.deckToInput[v - 1]) + " has " +
                    std::to_string(adj[v].size()) + " neighbours (korvel holds at most 4 per atom)");
  if (static_cast<int>(m.bonds.size()) > Limits::bonds) tooBig(m, "bonds", static_cast<long>(m.bonds.size()), Limits::bonds);

  long angles = 0, torsions = 0;
  int highest = 0;
  for (int v = 1; v <= n; ++v) {
    const long d = static_cast<long>(adj[v].size());
    angles += d * (d - 1) / 2;
    if (d >= 2) highest = std::max({highest, v, *adj[v].rbegin()});
    for (int c : adj[v]) {
      if (c <= v) continue;
      for (int a : adj[v])
        for (int e : adj[c])
          if (a != c && e != v && a != e) ++torsions;
    }
  }
  if (angles > Limits::angles) tooBig(m, "bond angles", angles, Limits::angles);
  if (torsions > Limits::torsions) tooBig(m, "torsions", torsions, Limits::torsions);
  if (highest > Limits::packedAtom)
    refuse(m, "too big for korvel's tables: atom " + std::to_string(highest) +
                  " would appear in a packed angle code, which holds atom numbers up to 210");

  // Skeleton bonds go into connected-atom lists, bonds to terminal atoms
  // into attached pairs (the atom with neighbours first).
  std::vector<std::set<int>> skeleton(n + 1);
  std::vector<std::pair<int, int>> pairs;
  for (int v = 1; v <= n; ++v)
    for (int w : adj[v]) {
      if (w <= v) continue;
      if (adj[v].size() >= 2 && adj[w].size() >= 2) {
        skeleton[v].insert(w);
        skeleton[w].insert(v);
      } else if (adj[v].size() >= 2) {
        pairs.emplace_back(v, w);
      } else {
        pairs.emplace_back(w, v);
      }
    }
  std::sort(pairs.begin(), pairs.end());
  const auto lists = chains(skeleton);
  if (static_cast<int>(lists.size()) > Limits::lists) tooBig(m, "connected-atom lists", static_cast<long>(lists.size()), Limits::lists);
  if (static_cast<int>(pairs.size()) > Limits::pairs) tooBig(m, "attached pairs", static_cast<long>(pairs.size()), Limits::pairs);

  // The ring option: on whenever there is a 3- or 4-membered ring, whose
  // angles and torsions need the ring files.
  std::vector<std::vector<int>> nb(n + 1);
  for (int v = 1; v <= n; ++v) nb[v].assign(adj[v].begin(), adj[v].end());
  bool smallRing = false;
  for (int v = 1; v <= n; ++v) smallRing = smallRing || inThreeRing(nb, v) || inFourRing(nb, v);
  if (smallRing) {
    long rings4 = 0;  // counted as korvel records them: smallest atom i, a < c, d opposite i
    for (int i = 1; i <= n; ++i)
      for (int a : adj[i])
        for (int c : adj[i]) {
          if (a >= c || a < i || c < i) continue;
          for (int d : adj[a])
            if (d > i && d != c && adj[c].count(d)) ++rings4;
        }
    if (rings4 > Limits::fourRings) tooBig(m, "four-membered rings", rings4, Limits::fourRings);
  }

  // Coordinates must fit F10.5.
  for (int v = 1; v <= n; ++v) {
    const Atom& a = m.atoms[job.deckToInput[v - 1] - 1];
    for (double c : {a.x, a.y, a.z})
      if (!std::isfinite(c) || c <= -999.999995 || c >= 9999.999995)
        refuse(m, "a coordinate of input atom " + std::to_string(job.deckToInput[v - 1]) +
                      " does not fit the F10.5 field of a coordinate card");
  }

  // Driven dihedrals, mapped to deck numbers.
  std::vector<std::pair<std::array<int, 4>, const Drive*>> drives;
  for (const auto* d : {&options.drive, &options.drive2}) {
    if (!*d) continue;
    const std::string option = d == &options.drive ? "--drive" : "--drive2";
    std::array<int, 4> deck{};
    for (int k = 0; k < 4; ++k) {
      const int in = (**d).atoms[k];
      if (in > n) refuse(m, option + ": atom " + std::to_string(in) + " is beyond the molecule's " + std::to_string(n) + " atoms (hydrogens included)");
      deck[k] = toDeck[in];
    }
    for (int k = 0; k < 3; ++k)
      if (!adj[deck[k]].count(deck[k + 1]))
        refuse(m, option + ": atoms " + std::to_string((**d).atoms[k]) + " and " +
                      std::to_string((**d).atoms[k + 1]) + " are not bonded, so the dihedral is not a torsion of the molecule");
    drives.emplace_back(deck, &**d);
  }

  // The cards.
  const std::string title = cardTitle(m.title);
  std::string& out = job.cards;
  out += title + std::string(60 - title.size(), ' ') + intField(n, 5) + intField(options.print, 2) +
         "  0" + "0" + (options.initialOnly ? "1" : "0") + (cards ? "  1" : "  0") + "\n";
  const int ielec = options.electrostatics == Electrostatics::Dipoles ? 0
                    : options.electrostatics == Electrostatics::Off   ? 2
                                                                      : 3;
  const int idrive = drives.empty() ? 0 : (options.driverOption == 2 ? -1 : 1);
  out += intField(static_cast<long>(lists.size()), 5) + std::string(15, ' ') + intField(smallRing ? 1 : 0, 5) +
         intField(static_cast<long>(pairs.size()), 5) + intField(0, 5) + intField(0, 5) + intField(0, 5) +
         intField(0, 5) + intField(ielec, 5) + intField(0, 5) + std::string(10, ' ') + intField(0, 5) +
         intField(idrive, 5) + "\n";
  if (ielec == 3) {
    for (int v = 1; v <= n; ++v) {
      out += realField(m.atoms[job.deckToInput[v - 1] - 1].partialCharge, 10, 5);
      if (v % 8 == 0 || v == n) out += "\n";
    }
  }
  for (const auto& l : lists) out += cards16(l);
  for (std::size_t p = 0; p < pairs.size(); p += 8) {
    std::vector<int> card;
    for (std::size_t q = p; q < std::min(pairs.size(), p + 8); ++q) {
      card.push_back(pairs[q].first);
      card.push_back(pairs[q].second);
    }
    out += cards16(card);
  }
  for (int v = 1; v <= n; ++v) {
    const int in = job.deckToInput[v - 1] - 1;
    const Atom& a = m.atoms[in];
    out += realField(a.x, 10, 5) + realField(a.y, 10, 5) + realField(a.z, 10, 5) + intField(types[in], 5);
    out += (v % 2 == 1 && v != n) ? "     " : "\n";
  }
  // The constants card (counts of torsion, stretching, van der Waals and
  // bending cards; the dielectric constant and the other values blank for
  // their defaults), then the cards in the order korvel reads them.
  if (cards) {
    out += intField(constants->nt, 5) + intField(constants->ns, 5) + intField(0, 5) + intField(constants->nb, 5) +
           intField(0, 5) + intField(0, 5) + intField(0, 5) + "\n";
    out += constants->torsion + constants->stretch + constants->bend;
  }
  if (!drives.empty()) {
    std::string card;
    for (const auto& [deck, d] : drives) {
      for (int a : deck) card += intField(a, 5);
      const std::string option = d == &*options.drive ? "--drive" : "--drive2";
      card += std::string(5, ' ') + angleField(d->start, option) + angleField(d->end, option) +
              angleField(d->step, option);
    }
    out += card + "\n";
  }

  // The map entry.
  auto& j = job.map;
  j["title"] = title;
  j["source"] = m.source;
  j["record"] = m.record;
  j["conformer"] = m.conformer;
  j["smiles"] = m.smiles;
  j["atoms"] = nlohmann::ordered_json::array();
  for (int v = 1; v <= n; ++v) {
    const int in = job.deckToInput[v - 1];
    j["atoms"].push_back({{"deck", v}, {"input", in}, {"element", m.atoms[in - 1].symbol}, {"type", types[in - 1]}});
  }
  std::vector<std::tuple<int, int, double>> bonds;
  for (const Bond& b : m.bonds) {
    const int x = toDeck[b.a + 1], y = toDeck[b.b + 1];
    bonds.emplace_back(std::min(x, y), std::max(x, y), b.order);
  }
  std::sort(bonds.begin(), bonds.end());
  j["bonds"] = nlohmann::ordered_json::array();
  for (auto [a, b, order] : bonds) {
    nlohmann::ordered_json o = {{"a", a}, {"b", b}};
    if (order == 1.5) o["order"] = 1.5;
    else o["order"] = static_cast<int>(order);
    j["bonds"].push_back(o);
  }
  j["drive"] = nlohmann::ordered_json::array();
  for (const auto& [deck, d] : drives)
    j["drive"].push_back({{"atoms", deck}, {"start", d->start}, {"end", d->end}, {"step", d->step}});
  return job;
}

}  // namespace korvel::prep
