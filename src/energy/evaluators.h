#pragma once
// One evaluator per steric energy term: from the positions of the atoms
// of one interaction (a bond, a dihedral, a pair of sites, a pair of bond
// dipoles or charges) and its constants to the term's geometry and
// energy. The formula itself is the term's function in energy/formulas.h;
// an evaluator adds the measuring of the term's coordinate and the rules
// around the formula (energy/rules.h for van der Waals), so that the
// report's tables and the minimizer's whole-molecule energy take the
// same path from coordinates to energy.
//
// Like the formulas, every evaluator is a template of the scalar type T
// and of the order of float operations O: Order::Report is the order of
// the listing's tables (32-bit floats with the geometry formed in double
// and rounded where the tables round it), Order::Minimizer that of the
// minimizer's whole-molecule energy (every step in T: float for xtotal,
// double for the derivative checks). Both orders are part of the printed
// results, so each caller passes its own.
//
// The bending terms have no evaluator of their own beyond the formulas:
// their geometry (angleBetween, trigonalAngles) and energies (bendEnergy,
// stretchBendEnergy) are already written once there and visited by every
// caller; what differs between the report and the minimizer are the
// constants' units, which the minimizer converts.
#include <cmath>
#include <type_traits>

#include "energy/formulas.h"
#include "energy/rules.h"
#include "model/units.h"

namespace korvel {

// ---------------------------------------------------------------------
// Distance of two points. In the report's order the differences are
// formed in double from the float coordinates and the length rounded
// once (as the report's distance routine); in the minimizer's every step
// in T.
template <Order O = Order::Minimizer, class T>
T distance(const V3<T>& a, const V3<T>& b) {
  if constexpr (O == Order::Report) {
    static_assert(std::is_same_v<T, float>, "the report works in 32-bit floats");
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
  } else {
    return norm(a - b);
  }
}

// ---------------------------------------------------------------------
// Bond stretching of one bond i-k with natural length r0. k is the
// energy's constant in the caller's units (the report's 71.94 KS, the
// minimizer's internal constant, whose sum it halves).
template <class T>
struct StretchValue {
  T r{};   // bond length, A
  T dr{};  // r - r0
  T e{};
};

template <Order O = Order::Minimizer, class T, class K>
StretchValue<T> stretchTerm(const V3<T>& ri, const V3<T>& rk, K k, K r0, K cs) {
  StretchValue<T> v;
  v.r = distance<O>(ri, rk);
  v.dr = v.r - static_cast<T>(r0);
  v.e = stretchEnergy(k, v.dr, cs);
  return v;
}

// ---------------------------------------------------------------------
// Van der Waals energy of one pair of sites (energy/rules.h places the
// sites and combines the constants) at their distance r, which the
// caller measures with distance<O> and checks for zero first: coincident
// sites leave the energy undefined. Beyond kVdwDoubleBeyond the formula
// takes its exponential in double.
template <class T>
struct VdwValue {
  T p{};  // RV / r
  T e{};
};

template <Order O = Order::Minimizer, class T>
VdwValue<T> vdwTerm(const VdwConstants<T>& c, const T& r) {
  VdwValue<T> v;
  v.p = c.rv / r;
  v.e = vdwEnergy<O>(c.eps, v.p, value(r) > kVdwDoubleBeyond);
  return v;
}

// ---------------------------------------------------------------------
// Torsion of the dihedral a-b-c-d.
//
// Its cosine: the angle between the normals of the planes a-b-c and
// b-c-d, pulled back to +-1 where rounding carries it beyond. In the
// report's order the normals are formed in floats and their products and
// lengths in double, the cosine rounded to a float once; in the
// minimizer's every step in T (formulas.h's torsionCosine). A normal of
// zero length (three atoms on one line, or coincident) leaves the
// dihedral undefined: the fault says which plane.
enum class DihedralFault { none, firstPlane, secondPlane };

template <class T>
struct DihedralValue {
  DihedralFault fault = DihedralFault::none;
  T cosine{};
  // Seen along b->c, whether d lies counter-clockwise from a (the report
  // prints such an angle negative). Formed in the report's order only.
  bool negative = false;
};

template <Order O = Order::Minimizer, class T>
DihedralValue<T> dihedral(const V3<T>& ra, const V3<T>& rb, const V3<T>& rc, const V3<T>& rd) {
  DihedralValue<T> v;
  if constexpr (O == Order::Report) {
    static_assert(std::is_same_v<T, float>, "the report works in 32-bit floats");
    const auto dotd = [](const V3<float>& p, const V3<float>& q) {
      return static_cast<double>(p.x) * q.x + static_cast<double>(p.y) * q.y +
             static_cast<double>(p.z) * q.z;
    };
    const V3<float> u = ra - rb, w = rc - rb, t = rd - rb;
    const V3<float> n1 = cross(u, w), n2 = cross(t, w);
    const double l1 = std::sqrt(dotd(n1, n1)), l2 = std::sqrt(dotd(n2, n2));
    if (l1 == 0.0 || l2 == 0.0) {
      v.fault = l1 == 0.0 ? DihedralFault::firstPlane : DihedralFault::secondPlane;
      return v;
    }
    double c = dotd(n1, n2) / (l1 * l2);
    if (std::fabs(c) > 1.0) c = c > 0.0 ? 1.0 : -1.0;
    v.cosine = static_cast<float>(c);
    v.negative = dotd(u, n2) < 0.0;
  } else {
    T c{};
    if (!torsionCosine(ra, rb, rc, rd, c)) {
      // torsionCosine does not say which normal vanished; the callers
      // in this order only need to know that one did.
      v.fault = DihedralFault::firstPlane;
      return v;
    }
    if (std::fabs(value(c)) > 1) c = value(c) > 0 ? T(1) : T(-1);
    v.cosine = c;
  }
  return v;
}

// The angle in radians of a dihedral's float cosine, as both orders take
// it: the arc cosine in double, rounded to a float.
inline float dihedralAngle(float cosine) {
  return static_cast<float>(std::acos(static_cast<double>(cosine)));
}

// The torsion's energy at cosine c added to sum, with the halved
// constants v1, v2, v3 (the report halves the stored V as it goes, the
// minimizer holds them halved). In floats both orders take the cosines of
// w, 2w and 3w from the float angle; the report forms the torsion's own
// energy and adds it to the sum (it prints it, and returns it), the
// minimizer adds the three terms to its sum one by one (and returns 0).
// In double (or on a Jet) the energy is the polynomial in c of
// torsionOfCosine, added whole.
template <Order O = Order::Minimizer, class T, class K>
T addTorsion(T& sum, K v1, K v2, K v3, const T& c) {
  if constexpr (std::is_same_v<T, float>) {
    const float w = dihedralAngle(c);
    if constexpr (O == Order::Report) {
      float e = 0.0f;
      addTorsionEnergy(e, v1, v2, v3, std::cos(w), std::cos(2.0f * w), std::cos(3.0f * w));
      sum = sum + e;
      return e;
    } else {
      addTorsionEnergy(sum, v1, v2, v3, std::cos(w), std::cos(2.0f * w), std::cos(3.0f * w));
      return 0.0f;
    }
  } else {
    const T e = torsionOfCosine(v1, v2, v3, c);
    sum += e;
    return e;
  }
}

// ---------------------------------------------------------------------
// Two bond dipoles a1 -> a2 and b1 -> b2 with moments mu1 and mu2
// (formulas.h's dipolePair), without the factor 14.388/dielc unless the
// caller puts it into mu1. In the report's order the bond vectors and the
// midpoints' difference are formed in floats, the bond lengths rounded to
// floats, the midpoints' distance rho and everything after in double; in
// the minimizer's the whole pair in double, from positions of either
// precision. Coincident atoms of a bond,
// or coincident midpoints, leave the interaction undefined: fault is then
// set and nothing is divided.
struct DipolePairValue {
  bool fault = false;
  double rho = 0.0;  // distance of the midpoints, A
  double e = 0.0;
};

template <Order O = Order::Minimizer, class T>
DipolePairValue dipoleTerm(const V3<T>& a1, const V3<T>& a2, const V3<T>& b1, const V3<T>& b2,
                           float mu1, float mu2) {
  DipolePairValue v;
  if constexpr (O == Order::Report) {
    static_assert(std::is_same_v<T, float>, "the report works in 32-bit floats");
    const auto dotd = [](const V3<float>& p, const V3<float>& q) {
      return static_cast<double>(p.x) * q.x + static_cast<double>(p.y) * q.y +
             static_cast<double>(p.z) * q.z;
    };
    const V3<float> A = a2 - a1, B = b2 - b1;
    const V3<float> sum = a1 + a2;
    const V3<float> M{(sum.x - b1.x - b2.x) * 0.5f, (sum.y - b1.y - b2.y) * 0.5f,
                      (sum.z - b1.z - b2.z) * 0.5f};
    const float la = norm(A), lb = norm(B);
    v.rho = std::sqrt(dotd(M, M));
    if (la == 0.0f || lb == 0.0f || v.rho == 0.0) {
      v.fault = true;
      return v;
    }
    const double cchi = dotd(A, B) / (static_cast<double>(la) * lb);
    const double ca = dotd(A, M) / (v.rho * la);
    const double cb = dotd(M, B) / (v.rho * lb);
    v.e = (cchi - 3.0 * ca * cb) * (static_cast<double>(mu2) * mu1) / (v.rho * v.rho * v.rho);
  } else {
    const auto d = [](const V3<T>& p) {
      return V3<double>{static_cast<double>(p.x), static_cast<double>(p.y),
                        static_cast<double>(p.z)};
    };
    const V3<double> p1 = d(a1), p2 = d(a2), q1 = d(b1), q2 = d(b2);
    v.rho = norm(scaled(0.5, (p1 + p2) - q1 - q2));
    if (v.rho == 0.0 || norm(p2 - p1) == 0.0 || norm(q2 - q1) == 0.0) {
      v.fault = true;
      return v;
    }
    v.e = dipolePair(p1, p2, q1, q2, mu1, mu2);
  }
  return v;
}

// ---------------------------------------------------------------------
// Two point charges qi and qk (electron charges) at distance r, which the
// caller checks for zero first. The report multiplies the first charge
// by the Coulomb factor, then by the second, and divides by r, in floats;
// the minimizer sums qi qk / r and multiplies the sum by its factor.
template <Order O = Order::Minimizer, class T>
T chargeTerm(float qi, float qk, const T& r) {
  if constexpr (O == Order::Report) {
    static_assert(std::is_same_v<T, float>, "the report works in 32-bit floats");
    return chargeEnergy(qk * (qi * units::kCoulomb), r);
  } else {
    return chargeEnergy(static_cast<T>(qi) * static_cast<T>(qk), r);
  }
}

}  // namespace korvel
