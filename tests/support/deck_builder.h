#pragma once
// Builds deck cards column by column, so tests state their fields and not
// hand-counted blanks.
#include <cstdio>
#include <string>
#include <vector>

namespace korvel::testing {

inline std::string headerCard(const std::string& title, int natoms, int iprint = 0, int nrest = 0,
                              int iread = 0, int init = 0, int iconst = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%-60.60s%5d%2d%3d%1d%1d%3d", title.c_str(), natoms, iprint,
                nrest, iread, init, iconst);
  return buf;
}

struct Options {
  int ncon = 0, icyc = 0, natt = 0, nsym = 0, nx = 0, itrans = 0, label = 0, ielec = 0,
      ncalc = 0, icut = 0, idrive = 0;
};

inline std::string optionCard(const Options& o) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%5d%15s%5d%5d%5d%5d%5d%5d%5d%5d%10s%5d%5d", o.ncon, "", o.icyc,
                o.natt, o.nsym, o.nx, o.itrans, o.label, o.ielec, o.ncalc, "", o.icut, o.idrive);
  return buf;
}

// Integers in I5 fields, `perCard` to a card.
inline std::vector<std::string> i5Cards(const std::vector<int>& values, int perCard = 16) {
  std::vector<std::string> cards;
  for (std::size_t k = 0; k < values.size(); k += static_cast<std::size_t>(perCard)) {
    std::string card;
    for (std::size_t j = k; j < values.size() && j < k + static_cast<std::size_t>(perCard); ++j) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%5d", values[j]);
      card += buf;
    }
    cards.push_back(card);
  }
  return cards;
}

struct AtomCard {
  double x, y, z;
  int type;
};

// Coordinate cards, two atoms to a card (or one when oneper is set).
inline std::vector<std::string> coordinateCards(const std::vector<AtomCard>& atoms,
                                                bool onePerCard = false) {
  std::vector<std::string> cards;
  const std::size_t per = onePerCard ? 1 : 2;
  for (std::size_t k = 0; k < atoms.size(); k += per) {
    std::string card;
    for (std::size_t j = k; j < atoms.size() && j < k + per; ++j) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%10.5f%10.5f%10.5f%5d     ", atoms[j].x, atoms[j].y,
                    atoms[j].z, atoms[j].type);
      card += buf;
    }
    while (!card.empty() && card.back() == ' ') card.pop_back();
    cards.push_back(card);
  }
  return cards;
}

// Coordinate-option card: option, atom, three reference atoms, icode,
// new type of the atom, types of the new atoms, then the distances rnc and
// r(1..3) in F5.3 fields.
struct OptionCardFields {
  int nt = 0, nc = 0, n1 = 0, n2 = 0, n3 = 0, icode = 0, itnc = 0, it1 = 0, it2 = 0, it3 = 0;
  double rnc = 0, r1 = 0, r2 = 0, r3 = 0;
};

inline std::string coordOptionCard(const OptionCardFields& o) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d%5d%5d%5d%5d%5d%5d%5d%5.3f%5.3f%5.3f%5.3f", o.nt, o.nc,
                o.n1, o.n2, o.n3, o.icode, o.itnc, o.it1, o.it2, o.it3, o.rnc, o.r1, o.r2, o.r3);
  return buf;
}

// Crystal cell card: edges, angles, punch flag.
inline std::string cellCard(double a, double b, double c, double alpha, double beta, double gamma,
                            int npnch = 0) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f%5d", a, b, c, alpha, beta,
                gamma, npnch);
  return buf;
}

inline std::string joinCards(const std::vector<std::string>& cards) {
  std::string deck;
  for (const auto& c : cards) deck += c + "\n";
  return deck;
}

}  // namespace korvel::testing
