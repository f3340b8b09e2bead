#pragma once
// n-Alkanes built in the all-anti zigzag with tetrahedral hydrogens, as
// deck cards: carbons 1..n along the chain, then the hydrogens carbon by
// carbon (three on each end carbon, two on each inner one). Dihedrals can
// be set by turning the part of the chain beyond a bond.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "support/deck_builder.h"

namespace korvel::testing {

struct Vec {
  double x = 0, y = 0, z = 0;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec cross(Vec a, Vec b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline Vec unit(Vec a) { return (1.0 / std::sqrt(dot(a, a))) * a; }

// Dihedral a-b-c-d in degrees, (-180, 180], with the program's sign: a
// right-handed turn of d about b->c makes it larger.
inline double dihedral(Vec a, Vec b, Vec c, Vec d) {
  const Vec u = a - b, p = c - b, q = d - b;
  const Vec m = cross(u, p), n = cross(q, p);
  double cs = dot(m, n) / std::sqrt(dot(m, m) * dot(n, n));
  cs = cs > 1 ? 1 : cs < -1 ? -1 : cs;
  const double w = std::acos(cs) * 180.0 / M_PI;
  return dot(u, n) < 0 ? -w : w;
}

struct Alkane {
  int carbons = 0;
  std::vector<Vec> at;                          // atom 1 at index 0
  std::vector<std::pair<int, int>> attached;    // carbon, hydrogen

  int natoms() const { return static_cast<int>(at.size()); }

  // Turns the atoms on c's side of the bond of carbons b-c so that
  // the dihedral a-b-c-d takes the value deg.
  void setDihedral(int a, int b, int c, int d, double deg) {
    const auto P = [&](int i) { return at[static_cast<std::size_t>(i - 1)]; };
    const double turn = (deg - dihedral(P(a), P(b), P(c), P(d))) * M_PI / 180.0;
    const Vec axis = unit(P(c) - P(b)), origin = P(b);
    for (int i = 1; i <= natoms(); ++i) {
      if (!beyond(i, c)) continue;
      const Vec v = P(i) - origin;
      const Vec r = std::cos(turn) * v + std::sin(turn) * cross(axis, v) +
                    (dot(axis, v) * (1 - std::cos(turn))) * axis;
      at[static_cast<std::size_t>(i - 1)] = origin + r;
    }
  }

  // Atom i turns with the chain beyond the bond into carbon c: the
  // carbons after c and the hydrogens of c and of those carbons.
  bool beyond(int i, int c) const {
    if (i <= carbons) return i > c;
    for (const auto& [ci, h] : attached) {
      if (h == i) return ci >= c;
    }
    return false;
  }

  std::vector<AtomCard> atomCards() const {
    std::vector<AtomCard> v;
    for (int i = 1; i <= natoms(); ++i) {
      const Vec& p = at[static_cast<std::size_t>(i - 1)];
      v.push_back({p.x, p.y, p.z, i <= carbons ? 1 : 5});
    }
    return v;
  }
};

inline Alkane alkane(int n) {
  constexpr double kCC = 1.53, kCH = 1.10;
  const double half = 109.47 / 2 * M_PI / 180.0;
  const auto carbon = [&](int k) {  // k may be 0 or n + 1: the virtual neighbours of the ends
    return Vec{k * kCC * std::sin(half), (k % 2 == 0 ? 0.0 : 1.0) * kCC * std::cos(half), 0.0};
  };
  Alkane m;
  m.carbons = n;
  for (int k = 1; k <= n; ++k) m.at.push_back(carbon(k));
  for (int k = 1; k <= n; ++k) {
    const Vec c = carbon(k);
    const Vec prev = carbon(k - 1), next = carbon(k + 1);
    const Vec bis = unit(unit(prev - c) + unit(next - c));
    const Vec up{0, 0, 1};
    const auto add = [&](Vec p) {
      m.at.push_back(p);
      m.attached.push_back({k, m.natoms()});
    };
    // An end carbon's third hydrogen takes the place of the missing carbon.
    if (k == 1) add(c + kCH * unit(prev - c));
    add(c + kCH * (-std::cos(half) * bis + std::sin(half) * up));
    add(c + kCH * (-std::cos(half) * bis - std::sin(half) * up));
    if (k == n) add(c + kCH * unit(next - c));
  }
  return m;
}

// The deck of one job of an alkane with the given option card; extra
// cards (orientation, driver) follow the coordinates.
inline std::vector<std::string> alkaneJob(const Alkane& m, const std::string& title, Options o,
                                          const std::vector<std::string>& after = {},
                                          int iprint = 4, int init = 0) {
  std::vector<std::string> cards{headerCard(title, m.natoms(), iprint, 0, 0, init)};
  o.ncon = 1;
  o.natt = static_cast<int>(m.attached.size());
  cards.push_back(optionCard(o));
  std::vector<int> chain;
  for (int k = 1; k <= m.carbons; ++k) chain.push_back(k);
  cards.push_back(i5Cards(chain)[0]);
  std::vector<int> pairs;
  for (const auto& [c, h] : m.attached) {
    pairs.push_back(c);
    pairs.push_back(h);
  }
  for (const auto& c : i5Cards(pairs)) cards.push_back(c);
  for (const auto& c : coordinateCards(m.atomCards())) cards.push_back(c);
  cards.insert(cards.end(), after.begin(), after.end());
  return cards;
}

// A driver card: one dihedral, or two when d2 is given.
struct Drive {
  int a, b, c, d;
  double first, last, step;
};
inline std::string driverCard(const Drive& d1, const Drive* d2 = nullptr) {
  char buf[128];
  const Drive z{0, 0, 0, 0, 0, 0, 0};
  const Drive& s = d2 != nullptr ? *d2 : z;
  std::snprintf(buf, sizeof buf, "%5d%5d%5d%5d%5s%5.0f%5.0f%5.0f%5d%5d%5d%5d%5s%5.0f%5.0f%5.0f",
                d1.a, d1.b, d1.c, d1.d, "", d1.first, d1.last, d1.step, s.a, s.b, s.c, s.d, "",
                s.first, s.last, s.step);
  return buf;
}

}  // namespace korvel::testing
