// The initial energy report of stage 1, end to end on real decks with the
// shipped databases: every printed table adds up to its summary line, the
// n-butane energy agrees with an independent evaluation from the printed
// constants, the print option selects the tables, and the re-punched
// leading cards read back as the same job.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "support/deck_builder.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

// ---- Reading the listing ---------------------------------------------------

bool contains(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

// The numbers after the last ')' of a line (or after its carriage-control
// character when it has none).
std::vector<double> trailingNumbers(const std::string& line) {
  // Reading stops at the first token that is not a number. For example, "x( 2)  1.5 0.3" gives
  // {1.5, 0.3}, and an empty line gives nothing.
  if (line.empty()) return {};
  const auto paren = line.rfind(')');
  std::istringstream in(paren == std::string::npos ? line.substr(1) : line.substr(paren + 1));
  std::vector<double> v;
  double x = 0.0;
  while (in >> x) v.push_back(x);
  return v;
}

// The atom numbers written as "( n)" in a line.
std::vector<int> atomNumbers(const std::string& line) {
  std::vector<int> atoms;
  // Only parentheses with exactly two characters inside count: a space or digit, then a digit. So
  // "( 1)" gives 1 and "(10)" gives 10, while "(123)" and "(ab)" are skipped, which limits atom
  // numbers to 1-99.
  for (std::size_t p = line.find('('); p != std::string::npos; p = line.find('(', p + 1)) {
    const auto close = line.find(')', p);
    if (close == std::string::npos || close - p != 3) continue;
    const char a = line[p + 1], b = line[p + 2];
    if ((a != ' ' && !std::isdigit(static_cast<unsigned char>(a))) ||
        !std::isdigit(static_cast<unsigned char>(b))) {
      continue;
    }
    atoms.push_back(std::stoi(line.substr(p + 1, 2)));
  }
  return atoms;
}

// The number that follows `label` in a line.
double valueAfter(const std::string& line, const std::string& label) {
  // Callers pass lines that contain the label. If no number follows it, the failed extraction
  // leaves x at 0.0.
  std::istringstream in(line.substr(line.find(label) + label.size()));
  double x = 0.0;
  in >> x;
  return x;
}

// The enumerator order indexes every per-term array, including the names array in the table test,
// so the two must stay in step.
enum class Term { Compression, Bending, StretchBend, OneFour, Other, Torsional, Electrostatic };
constexpr int kTerms = 7;

// The sums of the entries of the energy tables printed before one initial
// steric energy summary, with the number of entries, and the summary.
struct Report {
  std::array<double, kTerms> sum{};
  std::array<int, kTerms> entries{};
  std::array<bool, kTerms> table{};  // the term's table was printed
  double total = 0.0;
  std::array<double, kTerms> summary{};
  std::optional<std::string> electrostatics;  // "DIPOLE" or "CHARGE" line
};

// Runs a state machine over the listing. A table heading sets the section and marks its term
// printed, entry lines of that section add to the current report, and each INITIAL summary reads
// its labels from the next eleven lines, then pushes and resets. The result holds one Report per
// initial summary, in listing order.
std::vector<Report> initialReports(const std::vector<std::string>& listing) {
  enum class Section { None, Stretch, Dipole, Charge, Vdw, Bend, Torsion };
  std::vector<Report> reports;
  Report cur;
  Section section = Section::None;
  auto add = [&](Term t, double e) {
    cur.sum[static_cast<int>(t)] += e;
    ++cur.entries[static_cast<int>(t)];
  };
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string& line = listing[i];
    auto mark = [&](Section s, Term t) {
      section = s;
      cur.table[static_cast<int>(t)] = true;
    };
    if (contains(line, "BOND LENGTHS AND STRETCHING ENERGY")) {
      mark(Section::Stretch, Term::Compression);
    } else if (contains(line, "DIPOLE INTERACTION ENERGY")) {
      mark(Section::Dipole, Term::Electrostatic);
    } else if (contains(line, "CHARGE INTERACTION ENERGY")) {
      mark(Section::Charge, Term::Electrostatic);
    } else if (contains(line, "NON-BONDED DISTANCES")) {
      // One non-bonded table carries both the 1,4 and the other van der Waals entries.
      mark(Section::Vdw, Term::Other);
      cur.table[static_cast<int>(Term::OneFour)] = true;
    } else if (contains(line, "BOND ANGLES, BENDING")) {
      // The bending table also carries the stretch-bend entries as overprint lines.
      mark(Section::Bend, Term::Bending);
      cur.table[static_cast<int>(Term::StretchBend)] = true;
    } else if (contains(line, "DIHEDRAL ANGLES, TORSIONAL")) {
      mark(Section::Torsion, Term::Torsional);
    } else if (contains(line, "FINAL STERIC ENERGY IS")) {
      // Tables printed before a FINAL summary are dropped, so they are never counted toward a
      // later initial report.
      cur = Report{};  // the final report has a summary of its own
      section = Section::None;
    } else if (contains(line, "INITIAL STERIC ENERGY IS")) {
      cur.total = valueAfter(line, "ENERGY IS");
      const std::pair<const char*, Term> labels[] = {
          {"COMPRESSION", Term::Compression}, {"BENDING", Term::Bending},
          {"STRETCH-BEND", Term::StretchBend}, {"1,4 ENERGY", Term::OneFour},
          {"OTHER", Term::Other},             {"TORSIONAL", Term::Torsional}};
      // Summary labels stand at position 12 (position 14 under VANDERWAALS).
      for (std::size_t k = i + 1; k < listing.size() && k < i + 12; ++k) {
        const std::string& sl = listing[k];
        auto at = [&](std::size_t pos, const std::string& label) {
          // The line must be longer than the label, so a value can follow it.
          return sl.size() > pos + label.size() && sl.compare(pos, label.size(), label) == 0;
        };
        for (const auto& [label, term] : labels) {
          // Zero-based 11 and 13 are columns 12 and 14.
          if (at(11, label) || at(13, label)) {
            cur.summary[static_cast<int>(term)] = valueAfter(sl, label);
          }
        }
        // Whichever of DIPOLE or CHARGE appears fills the single electrostatic slot and records
        // which kind it was.
        for (const char* label : {"DIPOLE", "CHARGE"}) {
          if (at(11, label)) {
            cur.electrostatics = label;
            cur.summary[static_cast<int>(Term::Electrostatic)] = valueAfter(sl, label);
          }
        }
      }
      reports.push_back(cur);
      cur = Report{};
      section = Section::None;
    } else if (section == Section::Stretch && contains(line, ")-")) {
      const auto v = trailingNumbers(line);
      // A bond entry is a line with ")-" and exactly four numbers after its last ')'; the energy
      // is the last of them.
      if (v.size() == 4) add(Term::Compression, v.back());
    } else if ((section == Section::Dipole || section == Section::Charge) &&
               line.rfind("     +", 0) == 0) {
      add(Term::Electrostatic, trailingNumbers(line).back());
    } else if (section == Section::Vdw && contains(line, "),")) {
      const auto v = trailingNumbers(line);
      if (v.size() < 4) continue;  // an excluded 1,3 pair: its distance only
      // A pair counts as 1,4 when the next line is an overprint ('+') ending in '*'.
      const bool oneFour = i + 1 < listing.size() && listing[i + 1][0] == '+' &&
                           listing[i + 1].back() == '*';
      add(oneFour ? Term::OneFour : Term::Other, v.back());
    } else if (section == Section::Bend && line[0] == '+') {
      // Bending overprints end in column 56, stretch-bend ones in 70.
      add(line.size() <= 56 ? Term::Bending : Term::StretchBend, trailingNumbers(line).back());
    } else if (section == Section::Bend && (contains(line, "IN-PLN") || contains(line, "OUT-PL"))) {
      // The three atom numbers end in column 23; the numbers follow.
      std::istringstream in(line.substr(23));
      std::vector<double> v;
      double x = 0.0;
      while (in >> x) v.push_back(x);
      add(Term::Bending, v.back());
    } else if (section == Section::Torsion && line[0] == '+' && !contains(line, "LINEAR")) {
      add(Term::Torsional, trailingNumbers(line).back());
    }
  }
  return reports;
}

// ---- Decks ---------------------------------------------------------------

std::vector<std::string> butaneCards() { return splitLines(readFile(sourcePath("examples/butane.kl"))); }

// The deck with the print option (columns 66-67) and the initial-energy
// flag (column 72) of its first header card replaced.
std::vector<std::string> withOptions(std::vector<std::string> cards, int iprint, int init = -1) {
  // Pads the first card to 75 columns, so columns 66-67 and 72 exist. %2d right-aligns, e.g. 2
  // becomes " 2". The default init of -1 leaves column 72 as it was, and init must be a single
  // digit.
  char field[4];
  std::snprintf(field, sizeof field, "%2d", iprint);
  cards[0].resize(std::max<std::size_t>(cards[0].size(), 75), ' ');
  cards[0].replace(65, 2, field);
  if (init >= 0) cards[0][71] = static_cast<char>('0' + init);
  return cards;
}

// n-butane with atomic point charges instead of bond dipoles: -0.09 on
// the methyl carbons, -0.06 on the methylene carbons, +0.03 on every
// hydrogen.
std::vector<std::string> butaneWithCharges() {
  std::vector<std::string> cards = butaneCards();
  // The second card is replaced by one declaring one connected-atom list and ten attached pairs.
  cards[1] = optionCard({.ncon = 1, .natt = 10, .ielec = 3});
  // Fourteen charges in 10-column fields, eight on the first card, for the 14 atoms. They sum to
  // zero: 2(-0.09) + 2(-0.06) + 10(0.03) = 0.
  const std::vector<std::string> charges{
      "  -0.09000  -0.06000  -0.06000  -0.09000   0.03000   0.03000   0.03000   0.03000",
      "   0.03000   0.03000   0.03000   0.03000   0.03000   0.03000"};
  // The charge cards go directly after the option card.
  cards.insert(cards.begin() + 2, charges.begin(), charges.end());
  return cards;
}

// ---- Tables against their summary lines -------------------------------------

TEST(InitialEnergyReport, EveryTableAddsUpToItsSummaryLine) {
  std::vector<std::pair<std::string, std::vector<std::string>>> decks;
  for (const auto& path : exampleDecks()) {
    // Each example is one job; its header card gets print option 2.
    decks.emplace_back(path, withOptions(splitLines(readFile(path)), 2));
  }
  decks.emplace_back("n-butane with point charges", withOptions(butaneWithCharges(), 2));
  // At least one example deck must have been found, besides the charged butane.
  ASSERT_GE(decks.size(), 2u);

  const char* names[kTerms] = {"COMPRESSION", "BENDING",   "STRETCH-BEND", "1,4 ENERGY",
                               "OTHER",       "TORSIONAL", "DIPOLE/CHARGE"};
  for (const auto& [name, cards] : decks) {
    SCOPED_TRACE(name);
    RunResult r = runKorvel(joinCards(cards));
    ASSERT_EQ(r.status, 0) << r.errors;
    const auto reports = initialReports(r.lines("output.kl"));
    ASSERT_EQ(reports.size(), 1u);
    const Report& rep = reports[0];
    // These four tables must appear on every deck. The electrostatic table is required only when
    // the summary shows CHARGE.
    for (Term t : {Term::Compression, Term::Bending, Term::OneFour, Term::Torsional}) {
      EXPECT_TRUE(rep.table[static_cast<int>(t)]) << names[static_cast<int>(t)];
    }
    if (rep.electrostatics == "CHARGE") {
      EXPECT_TRUE(rep.table[static_cast<int>(Term::Electrostatic)]);
    }
    // Each printed entry is rounded to half a unit of its last decimal
    // (the torsion table has three, the others four); so is the summary.
    double terms = 0.0;
    for (int t = 0; t < kTerms; ++t) {
      const double half = t == static_cast<int>(Term::Torsional) ? 0.5e-3 : 0.5e-4;
      // The bound is half a unit per entry, plus half a unit for the summary, plus a small
      // epsilon. For 13 bond entries that is 13 × 0.5e-4 + 0.5e-4 = 7e-4.
      EXPECT_NEAR(rep.sum[t], rep.summary[t], half * rep.entries[t] + 0.5e-4 + 1e-9)
          << names[t] << " over " << rep.entries[t] << " entries";
      terms += rep.summary[t];
    }
    // Eight rounded numbers (seven terms and the total) allow 8 × 0.5e-4 = 4e-4.
    EXPECT_NEAR(terms, rep.total, 0.5e-4 * (kTerms + 1));
  }
}

TEST(InitialEnergyReport, ChargesGiveTheirTableAndTheMolecularMoment) {
  // Print option 2, with the initial-energy flag set to 1.
  RunResult r = runKorvel(joinCards(withOptions(butaneWithCharges(), 2, 1)));
  ASSERT_EQ(r.status, 0) << r.errors;
  const std::string listing = r.file("output.kl");
  EXPECT_TRUE(contains(listing, "\n0    CHARGE INTERACTION ENERGY\n")) << listing;
  // The charges of a neutral, centrosymmetric anti-butane cancel.
  EXPECT_TRUE(contains(listing, "\n           CHARGE            ")) << listing;
  EXPECT_TRUE(contains(listing, "DIPOLE MOMENT   0.000 D\n")) << listing;
  EXPECT_FALSE(contains(listing, "DIPOLE INTERACTION ENERGY"));
}

// ---- n-butane against an independent evaluation ------------------------------

struct Point {
  double x = 0, y = 0, z = 0;
};
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Point operator*(double s, Point a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Point cross(Point a, Point b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double norm(Point a) { return std::sqrt(dot(a, a)); }
double degrees(Point a, Point b) {
  // Angle between two vectors in degrees, from 0 to 180.
  return std::acos(dot(a, b) / (norm(a) * norm(b))) * 180.0 / 3.14159265358979323846;
}

// The molecule as the deck gives it: coordinates, types and bonds.
struct DeckMolecule {
  // Index 0 is a placeholder, so atom n sits at index n in r, type and bonded.
  std::vector<Point> r{{}};  // 1-based
  std::vector<int> type{0};
  std::vector<std::vector<int>> bonded;

  // Reads a deck with no charge cards. The atom count comes from header columns 61-65, and ncon
  // and natt from option-card columns 1-5 and 26-30. Next come ncon chain cards whose consecutive
  // atoms are bonded, then attached pairs spread over as many cards as needed, then two atoms per
  // card. With natt 10 that is 20 numbers at up to 16 per card, so two cards.
  explicit DeckMolecule(const std::vector<std::string>& cards) {
    const int natoms = std::stoi(cards[0].substr(60, 5));
    const int ncon = std::stoi(cards[1].substr(0, 5));
    const int natt = std::stoi(cards[1].substr(25, 5));
    bonded.assign(static_cast<std::size_t>(natoms) + 1, {});
    auto bond = [&](int a, int b) {
      bonded[static_cast<std::size_t>(a)].push_back(b);
      bonded[static_cast<std::size_t>(b)].push_back(a);
    };
    auto ints = [](const std::string& card) {
      std::vector<int> v;
      for (std::size_t p = 0; p + 5 <= card.size(); p += 5) {
        const int n = std::atoi(card.substr(p, 5).c_str());
        // Blank and zero fields are dropped, so a chain simply ends at its last nonzero number.
        if (n != 0) v.push_back(n);
      }
      return v;
    };
    std::size_t c = 2;
    for (int l = 0; l < ncon; ++l, ++c) {
      const auto chain = ints(cards[c]);
      for (std::size_t k = 1; k < chain.size(); ++k) bond(chain[k - 1], chain[k]);
    }
    std::vector<int> pairs;
    while (static_cast<int>(pairs.size()) < 2 * natt) {
      const auto more = ints(cards[c++]);
      pairs.insert(pairs.end(), more.begin(), more.end());
    }
    for (int j = 0; j < natt; ++j) bond(pairs[2 * j], pairs[2 * j + 1]);
    for (int i = 0; i < natoms; ++i) {
      // Atom i (zero-based) is on card i/2 at offset 40·(i%2). For example, i = 3 is on the second
      // card at column 41: x, y and z take 10 columns each, and the type takes 5.
      const std::string& card = cards[c + static_cast<std::size_t>(i / 2)];
      const std::size_t at = static_cast<std::size_t>(i % 2) * 40;
      r.push_back({std::stod(card.substr(at, 10)), std::stod(card.substr(at + 10, 10)),
                   std::stod(card.substr(at + 20, 10))});
      type.push_back(std::stoi(card.substr(at + 30, 5)));
    }
  }
  int natoms() const { return static_cast<int>(r.size()) - 1; }
  // Number of bonds on the shortest path from a to b.
  int separation(int a, int b) const {
    std::vector<int> d(r.size(), -1);
    std::vector<int> queue{a};
    d[static_cast<std::size_t>(a)] = 0;
    for (std::size_t q = 0; q < queue.size(); ++q) {
      for (int n : bonded[static_cast<std::size_t>(queue[q])]) {
        if (d[static_cast<std::size_t>(n)] < 0) {
          d[static_cast<std::size_t>(n)] = d[static_cast<std::size_t>(queue[q])] + 1;
          queue.push_back(n);
        }
      }
    }
    return d[static_cast<std::size_t>(b)];
  }
};

TEST(InitialEnergyReport, ButaneAgreesWithAnIndependentEvaluationFromThePrintedConstants) {
  const std::vector<std::string> cards = butaneCards();
  RunResult r = runKorvel(joinCards(cards));
  ASSERT_EQ(r.status, 0) << r.errors;
  const DeckMolecule mol(cards);
  ASSERT_EQ(mol.natoms(), 14);

  // The constants as the tables print them.
  std::map<std::pair<int, int>, std::pair<double, double>> bonds;  // r0, ks
  struct Angle {
    int a, centre, b;
    double tzero, kb = 0, ksb = 0;
  };
  std::vector<Angle> angles;
  struct Torsion {
    std::vector<int> atoms;
    double v1, v2, v3;
  };
  std::vector<Torsion> torsions;
  std::map<std::pair<int, int>, std::pair<double, double>> vdw;  // RV, KV
  double cs = 0, sf = 0, hfact = 1;
  std::array<double, kTerms> summary{};
  double total = 0;

  const auto listing = r.lines("output.kl");
  enum class Section { None, Stretch, Vdw, Bend, Torsion } section = Section::None;
  std::vector<int> pendingTorsion;
  for (std::size_t i = 0; i < listing.size(); ++i) {
    const std::string& line = listing[i];
    if (contains(line, "INITIAL STERIC ENERGY IS")) {
      total = valueAfter(line, "ENERGY IS");
      // Stops at the first summary, so the constants come only from the initial tables.
      summary = initialReports(listing).at(0).summary;
      break;
    }
    if (contains(line, "BOND LENGTHS AND STRETCHING")) section = Section::Stretch;
    if (contains(line, "NON-BONDED DISTANCES")) section = Section::Vdw;
    if (contains(line, "BOND ANGLES, BENDING")) section = Section::Bend;
    if (contains(line, "DIHEDRAL ANGLES")) section = Section::Torsion;
    if (contains(line, "CS =")) cs = valueAfter(line, "CS =");
    if (contains(line, "SF =")) {
      const std::string text = line.substr(line.find("SF =") + 4);
      // Takes the mantissa printed before the 'E'; the sextic term below applies the 1e-5 scale.
      sf = std::stod(text.substr(0, text.find('E')));  // units of 1E-5
    }
    if (contains(line, "REDUCED BY")) hfact = valueAfter(line, "REDUCED BY");
    ASSERT_FALSE(contains(line, "IN-PLN")) << "n-butane has no trigonal centre";
    const auto atoms = atomNumbers(line);
    const auto v = trailingNumbers(line);
    if (section == Section::Stretch && atoms.size() == 2 && v.size() == 4) {
      // Of the four numbers on a bond line, the second and third are r0 and ks.
      bonds[{atoms[0], atoms[1]}] = {v[1], v[2]};
    } else if (section == Section::Vdw && atoms.size() == 2 && v.size() >= 4) {
      // RV and KV are the third-last and second-last numbers; the energy is the last.
      vdw[{atoms[0], atoms[1]}] = {v[v.size() - 3], v[v.size() - 2]};
    } else if (section == Section::Bend && atoms.size() == 3) {
      // The reference angle is the second number; kb and ksb come from the overprint lines that
      // follow.
      angles.push_back({atoms[0], atoms[1], atoms[2], v[1]});
    } else if (section == Section::Bend && line[0] == '+' && !angles.empty()) {
      (line.size() <= 56 ? angles.back().kb : angles.back().ksb) = trailingNumbers(line)[0];
    } else if (section == Section::Torsion && atoms.size() == 4) {
      pendingTorsion = atoms;
    } else if (section == Section::Torsion && line[0] == '+' && !contains(line, "LINEAR")) {
      // The four atoms come from the preceding line, and V1-V3 from this overprint line.
      torsions.push_back({pendingTorsion, v[1], v[2], v[3]});
    }
  }
  // For C4H10 as a tree: 13 bonds. Angles: 6 at each of the four carbons, 24 in all. Torsions: 3 ×
  // 3 across each C-C bond, 27 in all. Pairs: 91 - 13 - 24 = 54.
  ASSERT_EQ(bonds.size(), 13u);
  ASSERT_EQ(angles.size(), 24u);
  ASSERT_EQ(torsions.size(), 27u);
  ASSERT_EQ(vdw.size(), 54u);

  auto length = [&](int a, int b) { return norm(mol.r[static_cast<std::size_t>(a)] - mol.r[static_cast<std::size_t>(b)]); };
  auto bondR0 = [&](int a, int b) { return bonds.at({std::min(a, b), std::max(a, b)}).first; };
  auto isH = [&](int a) { return mol.type[static_cast<std::size_t>(a)] == 5; };

  // Every term as the heading of its table states it.
  double compression = 0;
  for (const auto& [atoms, c] : bonds) {
    const double dr = length(atoms.first, atoms.second) - c.first;
    compression += 71.94 * c.second * dr * dr * (1 + cs * dr);
  }
  double bending = 0, stretchBend = 0;
  for (const Angle& a : angles) {
    const Point& centre = mol.r[static_cast<std::size_t>(a.centre)];
    const double dt = degrees(mol.r[static_cast<std::size_t>(a.a)] - centre,
                              mol.r[static_cast<std::size_t>(a.b)] - centre) -
                      a.tzero;
    bending += 0.021914 * a.kb * dt * dt * (1 + sf * 1e-5 * std::pow(dt, 4));
    double dr = 0;
    for (int end : {a.a, a.b}) {
      // Only bonds to non-hydrogen ends add to the stretch part of stretch-bend.
      if (!isH(end)) dr += length(end, a.centre) - bondR0(end, a.centre);
    }
    stretchBend += 2.51124 * a.ksb * dt * dr;
  }
  double torsional = 0;
  for (const Torsion& t : torsions) {
    const Point& b = mol.r[static_cast<std::size_t>(t.atoms[1])];
    const Point w = mol.r[static_cast<std::size_t>(t.atoms[2])] - b;
    const Point n1 = cross(mol.r[static_cast<std::size_t>(t.atoms[0])] - b, w);
    const Point n2 = cross(mol.r[static_cast<std::size_t>(t.atoms[3])] - b, w);
    // Clamping keeps rounding from pushing the cosine outside acos's domain. The unsigned angle is
    // enough because every term depends only on cosines.
    const double c = std::clamp(dot(n1, n2) / (norm(n1) * norm(n2)), -1.0, 1.0);
    const double om = std::acos(c);
    torsional += t.v1 / 2 * (1 + std::cos(om)) + t.v2 / 2 * (1 - std::cos(2 * om)) +
                 t.v3 / 2 * (1 + std::cos(3 * om));
  }
  // Van der Waals: every pair beyond 1,3, hydrogens moved along their bond.
  auto site = [&](int a) {
    const Point& ra = mol.r[static_cast<std::size_t>(a)];
    if (!isH(a)) return ra;
    const Point& rj = mol.r[static_cast<std::size_t>(mol.bonded[static_cast<std::size_t>(a)][0])];
    return rj + hfact * (ra - rj);
  };
  double oneFour = 0, other = 0;
  int pairs = 0;
  for (int a = 1; a < mol.natoms(); ++a) {
    for (int b = a + 1; b <= mol.natoms(); ++b) {
      const int sep = mol.separation(a, b);
      // Bonded pairs (1) and 1,3 pairs (2) have no van der Waals term.
      if (sep < 3) continue;
      ++pairs;
      const auto [rv, kv] = vdw.at({a, b});
      const double p = rv / norm(site(a) - site(b));
      // p is RV over the distance. Above the 3.311 threshold the quadratic form is used; otherwise
      // the exponential-minus-sixth-power form is used.
      const double e = p > 3.311 ? kv * 336.176 * p * p
                                 : kv * (2.90e5 * std::exp(-12.50 / p) - 2.25 * std::pow(p, 6));
      (sep == 3 ? oneFour : other) += e;
    }
  }
  EXPECT_EQ(pairs, 54);

  // The printed constants carry three or four decimals, so the two
  // evaluations agree to about a thousandth of a kcal/mol.
  const double tol = 1e-3;
  EXPECT_NEAR(compression, summary[static_cast<int>(Term::Compression)], tol);
  EXPECT_NEAR(bending, summary[static_cast<int>(Term::Bending)], tol);
  EXPECT_NEAR(stretchBend, summary[static_cast<int>(Term::StretchBend)], tol);
  EXPECT_NEAR(oneFour, summary[static_cast<int>(Term::OneFour)], tol);
  EXPECT_NEAR(other, summary[static_cast<int>(Term::Other)], tol);
  EXPECT_NEAR(torsional, summary[static_cast<int>(Term::Torsional)], tol);
  // This deck has no charges or dipoles, so its electrostatic summary is exactly zero.
  EXPECT_EQ(summary[static_cast<int>(Term::Electrostatic)], 0.0);
  EXPECT_NEAR(compression + bending + stretchBend + oneFour + other + torsional, total, 3 * tol);
}

// ---- Print option and re-punched cards ---------------------------------------

// The listing of a run up to and including the initial summary.
std::string initialPart(const RunResult& r) {
  // Returns the text before the summary, or the whole listing when no summary is found.
  const std::string listing = r.file("output.kl");
  const auto end = listing.find("INITIAL STERIC ENERGY IS");
  return end == std::string::npos ? listing : listing.substr(0, end);
}

TEST(InitialEnergyReport, PrintOptionSelectsTheTables) {
  // Option 0: the summary only.
  RunResult quiet = runKorvel(joinCards(withOptions(butaneCards(), 0)));
  ASSERT_EQ(quiet.status, 0) << quiet.errors;
  EXPECT_TRUE(contains(quiet.file("output.kl"), "INITIAL STERIC ENERGY IS"));
  for (const char* heading : {"BOND LENGTHS", "NON-BONDED", "BOND ANGLES", "DIHEDRAL ANGLES"}) {
    EXPECT_FALSE(contains(initialPart(quiet), heading)) << heading;
  }

  // Option 3: every table, the van der Waals one short.
  RunResult brief = runKorvel(joinCards(withOptions(butaneCards(), 3)));
  ASSERT_EQ(brief.status, 0) << brief.errors;
  const std::string part = initialPart(brief);
  for (const char* heading : {"BOND LENGTHS", "NON-BONDED", "BOND ANGLES", "DIHEDRAL ANGLES"}) {
    EXPECT_TRUE(contains(part, heading)) << heading;
  }
  EXPECT_TRUE(contains(part, "* * INTERACTIONS OF LESS THAN 0.1 KCAL ARE NOT PRINTED * *"));
  EXPECT_FALSE(contains(part, "     C ( 1),C ( 3)")) << "1,3 pairs are left out";
  EXPECT_FALSE(contains(part, "     C ( 1),C ( 4)")) << "an attractive pair is left out";
  // The kept pair's last number, 0.2500, is its energy, at or above the 0.1 cut.
  EXPECT_TRUE(contains(part, "     C ( 1),H (10)   2.7339   2.6970   3.420  0.0429     0.2500"));

  // Option 0 with the initial-energy flag: every table in full, and the
  // job ends after stage 1.
  RunResult initial = runKorvel(joinCards(withOptions(butaneCards(), 0, 1)));
  ASSERT_EQ(initial.status, 0) << initial.errors;
  const std::string full = initial.file("output.kl");
  // In full print the 1,3 pair shows its distance only.
  EXPECT_TRUE(contains(full, "     C ( 1),C ( 3)   2.4985\n"));
  EXPECT_FALSE(contains(full, "FINAL STERIC ENERGY"));
}

TEST(InitialEnergyReport, RepunchedLeadingCardsReadBackAsTheSameJob) {
  const std::vector<std::string> cards = butaneCards();
  RunResult first = runKorvel(joinCards(cards));
  ASSERT_EQ(first.status, 0) << first.errors;
  // Header, option card, one connected-atom list, two cards of attached
  // pairs; the coordinate cards follow in the deck.
  const std::size_t leading = 5;
  const auto punched = first.lines("outxyz.kl");
  ASSERT_GE(punched.size(), leading);
  // The first five cards come from the punched file and the coordinate cards from the original
  // deck; both runs must then write identical listing and punch files.
  std::vector<std::string> again(punched.begin(), punched.begin() + leading);
  again.insert(again.end(), cards.begin() + leading, cards.end());

  RunResult second = runKorvel(joinCards(again));
  ASSERT_EQ(second.status, 0) << second.errors;
  EXPECT_EQ(second.file("output.kl"), first.file("output.kl"));
  EXPECT_EQ(second.file("outxyz.kl"), first.file("outxyz.kl"));
}

}  // namespace
}  // namespace korvel::testing
