#pragma once
// The formula of every steric energy term, each written once as a small
// template of its own coordinate (a bond's deviation, an angle's
// deviation, the cosines of a dihedral, the van der Waals ratio P). The
// same function serves
//   - the tables of the energy report (32-bit floats, as printed),
//   - the minimizer's whole-molecule energy (32-bit floats, internal
//     units, and double for the derivative checks), and
//   - the minimizer's derivatives: evaluated on a Jet (value, first and
//     second derivative in the term's coordinate) it gives E'(x) and
//     E''(x), which the chain rule carries to the moving atom.
// Changing a term means changing its function here. The geometry that
// every caller shares, the vectors and the in-plane and out-of-plane
// angles of a trigonal centre, is here too.
#include <cmath>
#include <type_traits>

namespace korvel {

// The order of float operations a formula follows. The report's tables
// and the minimizer's whole-molecule energy define some formulas with
// different orders; each order is part of the printed results.
enum class Order { Report, Minimizer };

// ---------------------------------------------------------------------
// Jet: a value with its first and second derivative in one variable.

struct Jet {
  double v = 0.0, d = 0.0, dd = 0.0;
  Jet() = default;
  Jet(double value) : v(value) {}  // a constant
  Jet(double value, double d1, double d2) : v(value), d(d1), dd(d2) {}
  static Jet variable(double x) { return {x, 1.0, 0.0}; }
  Jet& operator+=(const Jet& o) {
    v += o.v;
    d += o.d;
    dd += o.dd;
    return *this;
  }
};

inline Jet operator+(const Jet& a, const Jet& b) { return {a.v + b.v, a.d + b.d, a.dd + b.dd}; }
inline Jet operator-(const Jet& a, const Jet& b) { return {a.v - b.v, a.d - b.d, a.dd - b.dd}; }
inline Jet operator-(const Jet& a) { return {-a.v, -a.d, -a.dd}; }
inline Jet operator*(const Jet& a, const Jet& b) {
  return {a.v * b.v, a.d * b.v + a.v * b.d, a.dd * b.v + 2.0 * a.d * b.d + a.v * b.dd};
}
inline Jet operator*(double c, const Jet& a) { return {c * a.v, c * a.d, c * a.dd}; }
inline Jet operator*(const Jet& a, double c) { return c * a; }
inline Jet operator+(const Jet& a, double c) { return {a.v + c, a.d, a.dd}; }
inline Jet operator+(double c, const Jet& a) { return a + c; }
inline Jet operator-(const Jet& a, double c) { return {a.v - c, a.d, a.dd}; }
inline Jet operator-(double c, const Jet& a) { return {c - a.v, -a.d, -a.dd}; }
inline Jet operator/(double c, const Jet& a) {
  const double r = 1.0 / a.v;
  const double f = c * r, f1 = -f * r, f2 = 2.0 * f * r * r;
  return {f, f1 * a.d, f1 * a.dd + f2 * a.d * a.d};
}
inline Jet sqrt(const Jet& a) {
  const double s = std::sqrt(a.v);
  const double f1 = 0.5 / s, f2 = -0.25 / (s * a.v);
  return {s, f1 * a.d, f1 * a.dd + f2 * a.d * a.d};
}
inline Jet exp(const Jet& a) {
  const double e = std::exp(a.v);
  return {e, e * a.d, e * (a.dd + a.d * a.d)};
}

// The plain value of a scalar of any of the types above (derivative
// types of the minimizer provide their own).
inline float value(float x) { return x; }
inline double value(double x) { return x; }
inline double value(const Jet& x) { return x.v; }

// ---------------------------------------------------------------------
// The terms. K is the type of the stored constants (float), T the type
// the term is evaluated in.

// Bond stretching with the cubic term: k dr^2 (1 + cs dr), dr = r - r0.
// The report passes k = 71.94 KS; the minimizer its internal k (143.88
// KS, twice the energy) and halves the sum.
template <class T, class K>
T stretchEnergy(K k, T dr, K cs) {
  return k * dr * dr * (1 + cs * dr);
}

// Angle bending with the sextic term: k q^2 (1 + six q^4), q the angle's
// deviation from its natural value (or an out-of-plane angle).
// The report evaluates it in 32-bit floats in the order
// (Q k)(Q (Q sf) 1e-5 + 1), Q = q^2, with k = 0.02191418 KB, q in degrees
// and sf in units of 1e-5 per degree^4 (pass the table's sf as six); the
// minimizer as k q q (1 + six q q q q), with its internal k, q in radians
// and six per radian^4, and halves the sum. Both orders are part of the
// printed results, so both are kept here.
template <Order O = Order::Minimizer, class T, class K>
T bendEnergy(K k, T q, K six) {
  if constexpr (O == Order::Report) {
    const T qq = q * q;
    return (qq * k) * (qq * (qq * six) * static_cast<T>(0.00001f) + 1);
  } else {
    return k * q * q * (1 + six * q * q * q * q);
  }
}

// Stretch-bend: k dt s, dt the real angle's deviation and s the summed
// deviations of its bonds (2.51118 KSB in the report, the internal k in
// the minimizer).
template <class T, class K>
T stretchBendEnergy(K k, T dt, T s) {
  return k * dt * s;
}

// Torsion: adds v1 (1 + cos w) + v2 (1 - cos 2w) + v3 (1 + cos 3w) to e,
// term by term, from the cosines c1, c2, c3 of w, 2w and 3w; v are half
// the database's V1, V2, V3 (the report halves them as it prints, the
// minimizer holds them halved). A zero constant adds nothing.
template <class T, class K>
void addTorsionEnergy(T& e, K v1, K v2, K v3, const T& c1, const T& c2, const T& c3) {
  if (v1 != 0) e += v1 * (1 + c1);
  if (v2 != 0) e += v2 * (1 - c2);
  if (v3 != 0) e += v3 * (1 + c3);
}

// The torsion as a function of c = cos w alone: cos 2w = 2c^2 - 1 and
// cos 3w = 4c^3 - 3c. On a Jet it gives dE/dc and d2E/dc2.
template <class T, class K>
T torsionOfCosine(K v1, K v2, K v3, const T& c) {
  T e = 0.0;
  addTorsionEnergy<T, K>(e, v1, v2, v3, c, 2.0 * c * c - 1.0, (4.0 * c * c - 3.0) * c);
  return e;
}

// Restraint of a driven dihedral towards w0: 10 v (1 - cos(w - w0)),
// from the cosine of the difference.
template <class T, class K>
T restraintEnergy(K v, const T& cosDifference) {
  return 10 * v * (1 - cosDifference);
}

// The restraint as a function of c = cos w, with cos w0 and sin w0:
// cos(w - w0) = c cos w0 + sqrt(1 - c^2) sin w0 (w in 0..pi).
template <class T, class K>
T restraintOfCosine(K v, const T& c, double c0, double s0) {
  using std::sqrt;
  return restraintEnergy<T, K>(v, c * c0 + sqrt(1.0 - c * c) * s0);
}

// Van der Waals: eps (2.9e5 exp(-12.5/P) - 2.25 P^6), P = RV/R, and
// above the switch P = 3.311, where the exponential form turns over, the
// wall 336.176 eps P^2. Pairs beyond 12 A (longRange) are evaluated in
// double precision, where exp(-12.5/P) falls towards the bottom of the
// float range: the report takes the whole pair in double, the minimizer's
// whole-molecule energy the exponential alone. The two orders of float
// operations are both part of the printed results, so both are kept here.
inline constexpr float kVdwSwitch = 3.311f;
inline constexpr float kVdwDoubleBeyond = 12.0f;  // A

template <Order O = Order::Minimizer, class T, class K>
T vdwEnergy(K eps, const T& p, bool longRange = true) {
  using std::exp;
  if constexpr (O == Order::Report) {
    static_assert(std::is_same_v<T, float>, "the report works in 32-bit floats");
    if (p > kVdwSwitch) return (336.176f * eps) * (p * p);
    if (longRange) {
      const double ed = eps, pd = p;
      const double p2 = pd * pd;
      const double p6 = p2 * p2 * p2;
      return static_cast<float>(ed * (290000.0 * std::exp(-12.5 / pd) - 2.25 * p6));
    }
    const float p2 = p * p;
    const float p6 = p2 * p2 * p2;
    return eps * (290000.0f * std::exp(-12.5f / p) - 2.25f * p6);
  } else {
    if (value(p) > kVdwSwitch) return static_cast<T>(336.176f) * eps * p * p;
    const T p2 = p * p;
    const T p6 = p2 * p2 * p2;
    T rep;
    if constexpr (std::is_same_v<T, float>) {
      rep = longRange ? static_cast<float>(std::exp(-12.5 / static_cast<double>(p)))
                      : std::exp(-12.5f / p);
    } else {
      rep = exp(-12.5 / p);
    }
    return eps * (static_cast<T>(290000.0f) * rep - static_cast<T>(2.25f) * p6);
  }
}

// The van der Waals pair in closed form for the minimizer's inner loop,
// per eps, from p2 = P^2: f = r dE/dr and f2 = r df/dr - 2 f, which give
// the gradient f/r^2 d and Hessian f/r^2 I + f2/r^4 d d^T of the pair
// vector d. The derivative of vdwEnergy (the tests hold them together);
// the exponential in double. The two branches are written for a double
// or a vector of doubles (the vector kernels of energy/vdw_kernel.h form
// both and pick per lane); exp is the caller's exponential of that type.
constexpr double kVdwNearLimit = 10.962722;  // 3.311^2: the repulsive branch up to here

template <class T, class Exp>
inline void vdwRadialNear(const T& p2, T& f, T& f2, Exp exp) {
  using std::sqrt;
  const T pp = sqrt(p2);
  const T u = T(-12.5) / pp;
  const T rep = T(290000.0) * u * exp(u);
  const T att = T(13.5) * p2 * p2 * p2;
  f = rep + att;
  f2 = (u - T(1.0)) * rep - T(8.0) * att;
}

template <class T>
inline void vdwRadialFar(const T& p2, T& f, T& f2) {
  f = T(-672.352) * p2;
  f2 = T(-4.0) * f;
}

inline void vdwRadial(double p2, double& f, double& f2) {
  if (p2 <= kVdwNearLimit) {
    vdwRadialNear(p2, f, f2, [](double x) { return std::exp(x); });
  } else {
    vdwRadialFar(p2, f, f2);
  }
}

// Point charges q1 q2 / r (the caller applies the units).
template <class T, class Q>
T chargeEnergy(const Q& q1q2, const T& r) {
  return q1q2 / r;
}

// ---------------------------------------------------------------------
// Geometry shared by the terms.

template <class T>
struct V3 {
  T x{}, y{}, z{};
};

template <class T>
V3<T> operator-(const V3<T>& a, const V3<T>& b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <class T>
V3<T> operator+(const V3<T>& a, const V3<T>& b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <class T, class S>
V3<T> scaled(const S& s, const V3<T>& a) {
  return {s * a.x, s * a.y, s * a.z};
}
template <class T>
T dot(const V3<T>& a, const V3<T>& b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <class T>
V3<T> cross(const V3<T>& a, const V3<T>& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Length of a vector. In floats it is formed in double and rounded once,
// as the distance routine of the report does.
template <class T>
T norm(const V3<T>& a) {
  if constexpr (std::is_same_v<T, float>) {
    const double x = a.x, y = a.y, z = a.z;
    return static_cast<float>(std::sqrt(x * x + y * y + z * z));
  } else {
    using std::sqrt;
    return sqrt(dot(a, a));
  }
}

// Cosines at or beyond +-1 (a straight angle, or rounding) are taken at
// +-0.99999 when derivatives are formed, where the arc cosine still has a
// finite slope.
inline constexpr double kStraightCosine = 0.99999;

// Angle (radians) between a and b of lengths la and lb. In floats as the
// report measures it: the cosine in double, pulled back to +-1, rounded
// to a float, and its arc cosine rounded again. In double the same
// without the roundings; with derivatives (any other type) a cosine at
// +-1 is taken at +-kStraightCosine.
template <class T>
T angleBetween(const V3<T>& a, const V3<T>& b, const T& la, const T& lb) {
  if constexpr (std::is_same_v<T, float>) {
    double c = (static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y +
                static_cast<double>(a.z) * b.z) /
               (static_cast<double>(la) * lb);
    if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
    return static_cast<float>(std::acos(static_cast<double>(static_cast<float>(c))));
  } else if constexpr (std::is_same_v<T, double>) {
    double c = dot(a, b) / (la * lb);
    if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
    return std::acos(c);
  } else {
    T c = dot(a, b) / (la * lb);
    if (std::fabs(c.v) >= 1.0) c.v = c.v > 0.0 ? kStraightCosine : -kStraightCosine;
    return acos(c);
  }
}
template <class T>
T angleBetween(const V3<T>& a, const V3<T>& b) {
  return angleBetween(a, b, norm(a), norm(b));
}

// Slot pairs (0-based) of a centre's bonded atoms in the order of the
// angle list: two bonded atoms give the first pair, three the pairs
// (0,1), (0,2), (1,2), four all six.
inline constexpr int kAnglePairs4[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
inline constexpr int kAnglePairs3[3][2] = {{0, 1}, {0, 2}, {1, 2}};
inline int anglePairCount(int nbound) { return nbound == 2 ? 1 : nbound == 3 ? 3 : 6; }
inline const int* anglePair(int nbound, int k) {
  return nbound == 3 ? kAnglePairs3[k] : kAnglePairs4[k];
}

// The angles of a trigonal centre i with bonded atoms r[0], r[1], r[2].
// The centre is projected onto the plane of its neighbours (P); phi[k]
// is the in-plane angle at P of slot pair k (0: r0-P-r1, 1: r0-P-r2,
// 2: r1-P-r2), chi[k] the out-of-plane angle, at the neighbour outside
// pair k, between the directions to i and to P.
//
// In floats (the report and the minimizer's energy) chi is measured as
// the report prints it, by the arc cosine. With derivatives it is taken
// from tan(chi) = delta / |P - r_k|, delta the signed distance of i from
// the plane: the same angle (only chi^2 enters the energy), but smooth
// through the planar geometry, where the arc cosine has an infinite
// slope.
enum class TrigonalFault { none, noPlane, onNormal };

template <class T>
TrigonalFault trigonalAngles(const V3<T>& ri, const V3<T> (&r)[3], T (&phi)[3], T (&chi)[3],
                             int& slot) {
  const V3<T> n = cross(r[1] - r[0], r[2] - r[0]);
  const T nl = norm(n);
  if (value(nl) == 0) return TrigonalFault::noPlane;
  V3<T> u;
  if constexpr (std::is_same_v<T, float>) {
    u = {n.x / nl, n.y / nl, n.z / nl};
  } else {
    u = scaled(1.0 / nl, n);
  }
  const T delta = dot(u, ri - r[0]);
  const V3<T> p = ri - scaled(delta, u);
  V3<T> toP[3];
  T lp[3];
  for (int k = 0; k < 3; ++k) {
    toP[k] = p - r[k];
    lp[k] = norm(toP[k]);
    if (value(lp[k]) == 0) {
      slot = k;
      return TrigonalFault::onNormal;
    }
  }
  phi[0] = angleBetween(toP[0], toP[1], lp[0], lp[1]);
  phi[1] = angleBetween(toP[0], toP[2], lp[0], lp[2]);
  phi[2] = angleBetween(toP[1], toP[2], lp[1], lp[2]);
  for (int k = 0; k < 3; ++k) {
    const int s = 2 - k;  // the neighbour outside pair k
    if constexpr (std::is_same_v<T, float>) {
      const V3<T> toI = ri - r[s];
      chi[k] = angleBetween(toI, toP[s], norm(toI), lp[s]);
    } else {
      using std::atan;
      chi[k] = atan(delta / lp[s]);
    }
  }
  return TrigonalFault::none;
}

// Cosine of the dihedral a-b-c-d: the angle between the normals of the
// planes a-b-c and b-c-d. False when a normal has zero length (three
// atoms on one line). Every step in T (in floats the minimizer's energy
// stays in single precision here).
template <class T>
bool torsionCosine(const V3<T>& ra, const V3<T>& rb, const V3<T>& rc, const V3<T>& rd, T& c) {
  using std::sqrt;
  const V3<T> u = ra - rb, w = rc - rb, t = rd - rb;
  const V3<T> g = cross(u, w), h = cross(t, w);
  const T lg = sqrt(dot(g, g)), lh = sqrt(dot(h, h));
  if (value(lg) == 0 || value(lh) == 0) return false;
  c = dot(g, h) / (lg * lh);
  return true;
}

// Interaction of two bond dipoles from atoms a1 -> a2 and b1 -> b2 with
// moments mu1 and mu2, without the factor 14.388/dielc:
//   mu1 mu2 (cos chi - 3 cos alpha cos beta) / rho^3
// with rho the distance of the two bond midpoints.
template <class T>
T dipolePair(const V3<T>& a1, const V3<T>& a2, const V3<T>& b1, const V3<T>& b2, double mu1,
             double mu2) {
  const V3<T> A = a2 - a1, B = b2 - b1;
  const V3<T> M = scaled(0.5, (a1 + a2) - b1 - b2);
  const T la = norm(A), lb = norm(B), rho = norm(M);
  const T cchi = dot(A, B) / (la * lb);
  const T ca = dot(A, M) / (la * rho);
  const T cb = dot(B, M) / (lb * rho);
  return (cchi - 3.0 * ca * cb) * (mu1 * mu2) / (rho * rho * rho);
}

}  // namespace korvel
