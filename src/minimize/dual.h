#pragma once
// A quantity together with its gradient and Hessian with respect to the
// three coordinates of the moving atom (second-order forward
// differentiation). Every bonded term of the minimizer is written once as
// a plain formula of positions; evaluated on Dual positions it yields the
// exact first and second derivatives of that formula, so the gradient and
// the 3 x 3 block of the Hessian always belong to the same energy that
// xtotal sums.
//
// The Hessian is held as its upper triangle in the order xx, xy, xz, yy,
// yz, zz, the order of the minimizer's accumulators.
#include <array>
#include <cmath>

#include "energy/formulas.h"

namespace korvel::minimize {

struct Dual {
  double v = 0.0;
  std::array<double, 3> g{};
  std::array<double, 6> h{};

  Dual() = default;
  Dual(double value) : v(value) {}  // a constant: no dependence on the moving atom

  // Coordinate k (0, 1, 2) of the moving atom, or of a point that moves
  // with it by the same displacement.
  static Dual variable(double value, int k) {
    Dual d(value);
    d.g[static_cast<std::size_t>(k)] = 1.0;
    return d;
  }
};

// Index of element (a, b) of the upper triangle.
inline constexpr int kSym[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};

// f(x) with f'(x) = d1 and f''(x) = d2 at x.v: the chain rule of second
// order. Every elementary function below goes through it.
inline Dual chain(const Dual& x, double f, double d1, double d2) {
  Dual r(f);
  for (int a = 0; a < 3; ++a) r.g[a] = d1 * x.g[a];
  for (int a = 0; a < 3; ++a) {
    for (int b = a; b < 3; ++b) {
      const int s = kSym[a][b];
      r.h[s] = d1 * x.h[s] + d2 * x.g[a] * x.g[b];
    }
  }
  return r;
}

inline Dual operator+(const Dual& a, const Dual& b) {
  Dual r(a.v + b.v);
  for (int k = 0; k < 3; ++k) r.g[k] = a.g[k] + b.g[k];
  for (int k = 0; k < 6; ++k) r.h[k] = a.h[k] + b.h[k];
  return r;
}
inline Dual operator-(const Dual& a, const Dual& b) {
  Dual r(a.v - b.v);
  for (int k = 0; k < 3; ++k) r.g[k] = a.g[k] - b.g[k];
  for (int k = 0; k < 6; ++k) r.h[k] = a.h[k] - b.h[k];
  return r;
}
inline Dual operator-(const Dual& a) {
  Dual r(-a.v);
  for (int k = 0; k < 3; ++k) r.g[k] = -a.g[k];
  for (int k = 0; k < 6; ++k) r.h[k] = -a.h[k];
  return r;
}
inline Dual operator*(const Dual& a, const Dual& b) {
  Dual r(a.v * b.v);
  for (int k = 0; k < 3; ++k) r.g[k] = a.g[k] * b.v + a.v * b.g[k];
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const int s = kSym[i][j];
      r.h[s] = a.h[s] * b.v + a.v * b.h[s] + a.g[i] * b.g[j] + a.g[j] * b.g[i];
    }
  }
  return r;
}
inline Dual operator*(double c, const Dual& a) {
  Dual r(c * a.v);
  for (int k = 0; k < 3; ++k) r.g[k] = c * a.g[k];
  for (int k = 0; k < 6; ++k) r.h[k] = c * a.h[k];
  return r;
}
inline Dual operator*(const Dual& a, double c) { return c * a; }
inline Dual operator+(const Dual& a, double c) {
  Dual r = a;
  r.v += c;
  return r;
}
inline Dual operator+(double c, const Dual& a) { return a + c; }
inline Dual operator-(const Dual& a, double c) { return a + (-c); }
inline Dual operator-(double c, const Dual& a) { return (-a) + c; }

inline Dual recip(const Dual& x) {
  const double r = 1.0 / x.v;
  return chain(x, r, -r * r, 2.0 * r * r * r);
}
inline Dual operator/(const Dual& a, const Dual& b) { return a * recip(b); }
inline Dual operator/(const Dual& a, double c) { return (1.0 / c) * a; }
inline Dual operator/(double c, const Dual& b) { return c * recip(b); }

inline Dual sqrt(const Dual& x) {
  const double s = std::sqrt(x.v);
  return chain(x, s, 0.5 / s, -0.25 / (s * x.v));
}
inline Dual atan(const Dual& x) {
  const double q = 1.0 / (1.0 + x.v * x.v);
  return chain(x, std::atan(x.v), q, -2.0 * x.v * q * q);
}
// Arc cosine of a cosine strictly inside (-1, 1); the callers keep the
// value there (see the guards where angles are formed).
inline Dual acos(const Dual& c) {
  const double s2 = 1.0 - c.v * c.v;
  const double s = std::sqrt(s2);
  return chain(c, std::acos(c.v), -1.0 / s, -c.v / (s * s2));
}

// A point that moves by k times the moving atom's displacement (k = 1: it
// follows the moving atom, 0: it stays), as Duals; with a vector, k is how
// the vector follows (the difference of its ends' factors).
inline V3<Dual> followingPoint(const V3<double>& p, double k) {
  V3<Dual> r{Dual(p.x), Dual(p.y), Dual(p.z)};
  r.x.g[0] = k;
  r.y.g[1] = k;
  r.z.g[2] = k;
  return r;
}

inline double value(const Dual& d) { return d.v; }
inline double value(double d) { return d; }
inline float value(float d) { return d; }

}  // namespace korvel::minimize
