#include "perceive.h"

#include <cmath>
#include <functional>
#include <sstream>

namespace korvel::prep {

double covalentRadius(int element) {
  switch (element) {
    case 1: return 0.31;
    case 5: return 0.84;
    case 6: return 0.76;
    case 7: return 0.71;
    case 8: return 0.66;
    case 9: return 0.57;
    case 14: return 1.11;
    case 15: return 1.07;
    case 16: return 1.05;
    case 17: return 1.02;
    case 35: return 1.20;
    case 53: return 1.39;
    default: return 1.5;
  }
}

namespace {

std::string atomName(const std::vector<Atom>& atoms, int i) {
  return atoms[i].symbol + std::to_string(i + 1);
}

// Places the extra bond orders of a hydrocarbon. free[i] is what carbon i
// still needs; returns false when no assignment exists. Atoms with a single
// candidate partner are settled first (that decides every chain and most
// ring systems); the rest is a depth-first search with a step budget.
bool placeOrders(const std::vector<std::vector<int>>& nb, std::vector<int>& free,
                 std::vector<std::vector<int>>& extra, long& budget) {
  if (--budget < 0) return false;
  const int n = static_cast<int>(free.size());
  auto candidates = [&](int i) {
    std::vector<int> c;
    for (int k : nb[i])
      if (free[k] > 0) c.push_back(k);
    return c;
  };
  auto bump = [&](int i, int k, int by) {
    free[i] -= by;
    free[k] -= by;
    for (std::size_t s = 0; s < nb[i].size(); ++s)
      if (nb[i][s] == k) extra[i][s] += by;
    for (std::size_t s = 0; s < nb[k].size(); ++s)
      if (nb[k][s] == i) extra[k][s] += by;
  };
  // Forced moves.
  std::vector<std::tuple<int, int, int>> done;
  bool progress = true;
  while (progress) {
    progress = false;
    for (int i = 0; i < n; ++i) {
      if (free[i] <= 0) continue;
      const auto c = candidates(i);
      if (c.empty()) {
        for (auto [a, b, by] : done) bump(a, b, -by);
        return false;
      }
      if (c.size() == 1) {
        const int by = free[i];
        if (free[c[0]] < by) {
          for (auto [a, b, d] : done) bump(a, b, -d);
          return false;
        }
        bump(i, c[0], by);
        done.emplace_back(i, c[0], by);
        progress = true;
      }
    }
  }
  int first = -1;
  for (int i = 0; i < n && first < 0; ++i)
    if (free[i] > 0) first = i;
  if (first < 0) return true;
  for (int k : candidates(first)) {
    bump(first, k, 1);
    if (placeOrders(nb, free, extra, budget)) return true;
    bump(first, k, -1);
  }
  for (auto [a, b, by] : done) bump(a, b, -by);
  return false;
}

}  // namespace

std::vector<Bond> perceiveBonds(const std::vector<Atom>& atoms) {
  const int n = static_cast<int>(atoms.size());
  std::vector<std::vector<int>> nb(n);
  for (int i = 0; i < n; ++i) {
    for (int k = i + 1; k < n; ++k) {
      const double d = std::sqrt(std::pow(atoms[i].x - atoms[k].x, 2) +
                                 std::pow(atoms[i].y - atoms[k].y, 2) +
                                 std::pow(atoms[i].z - atoms[k].z, 2));
      if (d < kMinimumDistance) {
        std::ostringstream s;
        s << "atoms " << atomName(atoms, i) << " and " << atomName(atoms, k) << " are only " << d
          << " A apart";
        throw PrepError(s.str());
      }
      if (d <= covalentRadius(atoms[i].element) + covalentRadius(atoms[k].element) +
                   kBondTolerance) {
        nb[i].push_back(k);
        nb[k].push_back(i);
      }
    }
  }
  bool hydrocarbon = true;
  for (const Atom& a : atoms) hydrocarbon = hydrocarbon && (a.element == 1 || a.element == 6);
  std::vector<std::vector<int>> extra(n);
  for (int i = 0; i < n; ++i) extra[i].assign(nb[i].size(), 0);
  if (hydrocarbon) {
    std::vector<int> free(n, 0);
    for (int i = 0; i < n; ++i) {
      const int degree = static_cast<int>(nb[i].size());
      if (atoms[i].element == 1 && degree != 1) {
        throw PrepError("hydrogen " + atomName(atoms, i) + " has " + std::to_string(degree) +
                        " atoms within bonding distance (it needs exactly one)");
      }
      if (atoms[i].element == 6) {
        if (degree > 4 || degree == 0) {
          throw PrepError("carbon " + atomName(atoms, i) + " has " + std::to_string(degree) +
                          " atoms within bonding distance");
        }
        free[i] = 4 - degree;
      }
    }
    long budget = 100000;
    if (!placeOrders(nb, free, extra, budget)) {
      throw PrepError(
          "no arrangement of single, double and triple bonds gives every carbon four bonds "
          "(check for missing hydrogens)");
    }
  }
  std::vector<Bond> bonds;
  for (int i = 0; i < n; ++i)
    for (std::size_t s = 0; s < nb[i].size(); ++s)
      if (nb[i][s] > i) bonds.push_back({i, nb[i][s], 1.0 + extra[i][s]});
  return bonds;
}

}  // namespace korvel::prep
