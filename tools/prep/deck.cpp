#include "deck.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "common/text.h"
#include "estimate.h"
#include "format/card_formats.h"
#include "model/state.h"
#include "typing.h"

namespace korvel::prep {

std::string cards(std::string_view format, std::span<const Val> values, const std::string& what) {
  std::string out;
  for (const std::string& line : formatLines(format, values)) {
    if (line.find('*') != std::string::npos)
      throw PrepError(what + ": a value does not fit its field of the card " + std::string(format));
    out += line + "\n";
  }
  return out;
}

double punched(double value, int decimals) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return std::string(buf).find_first_not_of("-0.") == std::string::npos ? 0.0 : value;
}

namespace {

// An angle of the driver card, an F5.0 field: whole degrees without a
// point (as the example decks write them), otherwise with the fewest
// decimals that hold the value.
std::string angleField(double value, const std::string& option) {
  if (value == std::round(value) && std::fabs(value) <= 9999) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%5ld", std::lround(value));
    return buf;
  }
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

// The title as punched: printable ASCII only, at most 60 columns.
std::string cardTitle(const std::string& title) {
  std::string t;
  for (unsigned char c : tools::trim(title)) t += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
  if (t.size() > 60) t.resize(60);
  return tools::trim(t);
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
    while (static_cast<int>(list.size()) < kListLength && !rem[cur].empty()) {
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
  const bool withConstants = constants != nullptr && !constants->empty();
  const bool check = options.checkCapacity;
  const int n = static_cast<int>(m.atoms.size());
  if (n < 3) refuse(m, "korvel needs at least 3 atoms (a header card with 2 or fewer ends its run)");
  if (check && n > kMaxAtoms) tooBig(m, "atoms", n, kMaxAtoms);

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

  // The ring option: on whenever there is a 3- or 4-membered ring, whose
  // angles and torsions need the ring files.
  std::vector<std::vector<int>> nb(n + 1);
  for (int v = 1; v <= n; ++v) nb[v].assign(adj[v].begin(), adj[v].end());
  bool smallRing = false;
  for (int v = 1; v <= n; ++v) smallRing = smallRing || inThreeRing(nb, v) || inFourRing(nb, v);

  // korvel's tables, checked in the order korvel meets them: the option
  // card's counts, the bound atoms, the 4-membered rings, the angles (and
  // the atom numbers their codes hold), the torsions, the bonds.
  if (check) {
    if (static_cast<int>(lists.size()) > kMaxLists)
      tooBig(m, "connected-atom lists", static_cast<long>(lists.size()), kMaxLists);
    if (static_cast<int>(pairs.size()) > kMaxPairs) tooBig(m, "attached pairs", static_cast<long>(pairs.size()), kMaxPairs);
    for (int v = 1; v <= n; ++v)
      if (static_cast<int>(adj[v].size()) > kMaxBound)
        refuse(m, "input atom " + std::to_string(job.deckToInput[v - 1]) + " has " + std::to_string(adj[v].size()) +
                      " neighbours (korvel holds at most " + std::to_string(kMaxBound) + " per atom)");
    if (smallRing) {
      long rings4 = 0;  // counted as korvel records them: smallest atom i, a < c, d opposite i
      for (int i = 1; i <= n; ++i)
        for (int a : adj[i])
          for (int c : adj[i]) {
            if (a >= c || a < i || c < i) continue;
            for (int d : adj[a])
              if (d > i && d != c && adj[c].count(d)) ++rings4;
          }
      if (rings4 > kMaxRings4) tooBig(m, "four-membered rings", rings4, kMaxRings4);
    }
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
    if (angles > kMaxAngles) tooBig(m, "bond angles", angles, kMaxAngles);
    if (highest > kMaxCodeAtom)
      refuse(m, "too big for korvel's tables: atom " + std::to_string(highest) +
                    " would appear in a packed angle code, which holds atom numbers up to " +
                    std::to_string(kMaxCodeAtom));
    if (torsions > kMaxTorsions) tooBig(m, "torsions", torsions, kMaxTorsions);
    if (static_cast<int>(m.bonds.size()) > kMaxBonds)
      tooBig(m, "bonds", static_cast<long>(m.bonds.size()), kMaxBonds);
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

  // The cards, each written with the format korvel reads it with.
  const std::string title = cardTitle(m.title);
  const std::string where = m.where();
  std::string& out = job.cards;
  {
    const std::string padded = title + std::string(60 - title.size(), ' ');
    std::vector<Val> v;
    for (std::size_t w = 0; w < 60; w += 2) v.emplace_back(std::string_view(padded).substr(w, 2));
    // Restricted atoms 0, input form 0 (lists and two atoms a card).
    v.insert(v.end(), {Val(n), Val(options.print), Val(0), Val(0), Val(options.initialOnly ? 1 : 0),
                       Val(withConstants ? 1 : 0)});
    // The title is free text: only its numbers are checked for room.
    out += formatLines(card::kHeader, v).front() + "\n";
  }
  const int ielec = options.electrostatics == Electrostatics::Dipoles ? 0
                    : options.electrostatics == Electrostatics::Off   ? 2
                                                                      : 3;
  const int idrive = drives.empty() ? 0 : (options.driverOption == 2 ? -1 : 1);
  // No symmetry, coordinate options, centre of mass, labels, calculation
  // option or cut-off.
  out += cards(card::kOptions,
               {static_cast<int>(lists.size()), smallRing ? 1 : 0, static_cast<int>(pairs.size()), 0, 0, 0, 0,
                ielec, 0, 0, idrive},
               where);
  if (ielec == 3) {
    std::vector<Val> q;
    for (int v = 1; v <= n; ++v) q.emplace_back(punched(m.atoms[job.deckToInput[v - 1] - 1].partialCharge, 5));
    out += cards(card::kCharges, q, where);
  }
  for (const auto& l : lists) out += cards(card::kAtomNumbers, std::vector<Val>(l.begin(), l.end()), where);
  if (!pairs.empty()) {
    std::vector<Val> v;
    for (const auto& [a, b] : pairs) v.insert(v.end(), {a, b});
    out += cards(card::kAtomNumbers, v, where);
  }
  {
    std::vector<Val> v;
    for (int k = 1; k <= n; ++k) {
      const int in = job.deckToInput[k - 1] - 1;
      const Atom& a = m.atoms[in];
      v.insert(v.end(), {punched(a.x, 5), punched(a.y, 5), punched(a.z, 5), types[in]});
    }
    out += cards(card::kCoordinates, v, where);
  }
  // The constants card (counts of torsion, stretching, van der Waals and
  // bending cards; the dielectric constant and the other values blank for
  // their defaults), then the cards in the order korvel reads them.
  if (withConstants) {
    out += cards(card::kConstants, {constants->nt, constants->ns, 0, constants->nb, 0, 0, 0}, where);
    out += constants->torsion + constants->stretch + constants->bend;
  }
  if (!drives.empty()) {
    // The angles go in as texts: an F5.0 field written by the formatter
    // keeps no decimals, while korvel reads a field's own point, so a
    // half degree is punched as " 12.5".
    std::string driver = card::kDriver;
    for (const char* f : {"3F5.0", "3F5.0"}) driver.replace(driver.find(f), 5, "3A5");
    std::vector<Val> v;
    for (const auto& [deck, d] : drives) {
      const std::string option = d == &*options.drive ? "--drive" : "--drive2";
      for (int a : deck) v.emplace_back(a);
      for (double angle : {d->start, d->end, d->step}) v.emplace_back(angleField(angle, option));
    }
    out += cards(driver, v, where);
  }

  // The map entry.
  tools::JobMap& j = job.map;
  j.title = title;
  j.source = m.source;
  j.record = m.record;
  j.conformer = m.conformer;
  j.smiles = m.smiles;
  for (int v = 1; v <= n; ++v) {
    const int in = job.deckToInput[v - 1];
    j.atoms.push_back({v, in, m.atoms[in - 1].symbol, types[in - 1]});
  }
  std::vector<std::tuple<int, int, double>> bonds;
  for (const Bond& b : m.bonds) {
    const int x = toDeck[b.a + 1], y = toDeck[b.b + 1];
    bonds.emplace_back(std::min(x, y), std::max(x, y), b.order);
  }
  std::sort(bonds.begin(), bonds.end());
  for (auto [a, b, order] : bonds) j.bonds.push_back({a, b, order});
  for (const auto& [deck, d] : drives) j.drive.push_back({deck, d->start, d->end, d->step});
  return job;
}

}  // namespace korvel::prep
