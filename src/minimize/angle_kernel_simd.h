// The vector angle-term kernel for one instruction set A, included only
// by the files compiled for that set (angle_kernel_avx2.cpp,
// angle_kernel_avx512.cpp); in an unnamed namespace, so that no function
// built for the wider set can stand in for another at link time.
//
// The lanes do angleTermsClosed (angle_derivs.cpp) again on vectors,
// expression for expression, so that each lane performs the scalar
// function's operations in the same order: the clamp of a straight
// angle's cosine, the stretch-bend and the bending become selections
// instead of branches, and the arc cosine is glibc's, taken lane by lane.
// The inputs are read as whole vectors from the batch's arrays (no
// gather instructions, slow on some of the processors this runs on).
#pragma once

#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstddef>
#include <utility>

#include "minimize/angle_kernel.h"

namespace korvel::minimize {
namespace {

// A side's length, unit vector and factors, as formAngleSide forms them.
template <class B>
struct LaneSide {
  V3<B> v;
  B len, u[3], alpha, k, kk;
  LaneSide(const V3<B>& vv, const B& al) : v(vv), len(norm(vv)), alpha(al) {
    const V3<B> uu = scaled(1.0 / len, v);
    u[0] = uu.x, u[1] = uu.y, u[2] = uu.z;
    k = alpha / len;
    kk = alpha * alpha / (len * len);
  }
};

template <class A>
void angleTermsSimd(const AngleBatch& t, AngleTerms& out) {
  using B = xsimd::batch<double, A>;
  constexpr std::size_t W = B::size;
  for (std::size_t i0 = 0; i0 < t.n; i0 += W) {
    const std::size_t nl = t.n - i0 < W ? t.n - i0 : W;
    const auto load = [&](const double* p) { return B::load_unaligned(p + i0); };
    const LaneSide<B> a({load(t.ax), load(t.ay), load(t.az)}, load(t.alpha));
    const LaneSide<B> b({load(t.bx), load(t.by), load(t.bz)}, load(t.beta));
    const B &la = a.len, &lb = b.len;
    const B* u = a.u;
    const B* w = b.u;

    // The cosine and the angle; the cosine's derivatives take the
    // unclamped value, the arc cosine's the clamped one.
    const B c = dot(a.v, b.v) / (la * lb);
    const B straight =
        xsimd::select(c > B(0.0), B(kStraightCosine), B(-kStraightCosine));
    const B cc = xsimd::select(xsimd::abs(c) >= B(1.0), straight, c);
    const B s2 = 1.0 - cc * cc;
    const B sn = xsimd::sqrt(s2);
    const B d1 = -1.0 / sn, d2 = -cc / (sn * s2);
    alignas(64) double cs[W];
    cc.store_aligned(cs);
    for (std::size_t j = 0; j < nl; ++j) cs[j] = std::acos(cs[j]);
    const B dt = B::load_aligned(cs) - load(t.theta0);

    // The energy's derivatives in dt: the stretch-bend, then half the
    // bending (halfBend).
    const auto hasSb = load(t.hasSb) != B(0.0);
    const auto bend = load(t.bend) != B(0.0);
    const B ksb = load(t.ksb);
    const B sbv = load(t.sbv);
    B e = xsimd::select(hasSb, ksb * dt * sbv, B(0.0));
    B et = xsimd::select(hasSb, ksb * sbv, B(0.0));
    const B kd = load(t.kb), six = load(t.six);
    const B q2 = dt * dt;
    const B sq4 = six * (q2 * q2);
    const B jv = 0.5 * kd * q2 * (1.0 + sq4), jd = kd * dt * (1.0 + 3.0 * sq4),
            jdd = kd * (1.0 + 15.0 * sq4);
    e = xsimd::select(bend, e + jv, e);
    et = xsimd::select(bend, et + jd, et);
    const B ett = xsimd::select(bend, jdd, B(0.0));
    const B p = et * d1;
    const B q = et * d2 + ett * d1 * d1;

    // c' = gu u + gw w.
    const B ka = a.k, kbb = b.k;
    const B gu = kbb - ka * c, gw = ka - kbb * c;
    B dc[3];
    for (int m = 0; m < 3; ++m) dc[m] = gu * u[m] + gw * w[m];
    const B paa = p * a.kk, pbb = p * b.kk, pab = p * (a.alpha * b.alpha / (la * lb));
    const B cuu = 3.0 * c * paa - 2.0 * pab;
    const B cww = 3.0 * c * pbb - 2.0 * pab;
    const B cuw = c * pab - paa - pbb;
    const B cid = 2.0 * pab - c * (paa + pbb);
    B ra[3], rb[3];
    for (int m = 0; m < 3; ++m) {
      const B qd = q * dc[m];
      ra[m] = cuu * u[m] + cuw * w[m] + qd * gu;
      rb[m] = cww * w[m] + cuw * u[m] + qd * gw;
    }
    B r[10] = {e,
               p * dc[0],
               p * dc[1],
               p * dc[2],
               ra[0] * u[0] + rb[0] * w[0] + cid,
               ra[0] * u[1] + rb[0] * w[1],
               ra[0] * u[2] + rb[0] * w[2],
               ra[1] * u[1] + rb[1] * w[1] + cid,
               ra[1] * u[2] + rb[1] * w[2],
               ra[2] * u[2] + rb[2] * w[2] + cid};
    if (xsimd::any(hasSb)) {
      // The stretch-bend's cross terms and its part through the bonds.
      const B rr = ksb * d1, ss = ksb * dt;
      const B sg[3] = {load(t.sbg[0]), load(t.sbg[1]), load(t.sbg[2])};
      for (int m = 0; m < 3; ++m) r[1 + m] = xsimd::select(hasSb, r[1 + m] + ss * sg[m], r[1 + m]);
      for (int m = 0; m < 3; ++m) {
        for (int k = m; k < 3; ++k) {
          const auto h = static_cast<std::size_t>(kSym[m][k]);
          const B add = rr * (dc[m] * sg[k] + sg[m] * dc[k]) + ss * load(t.sbh[h]);
          r[4 + h] = xsimd::select(hasSb, r[4 + h] + add, r[4 + h]);
        }
      }
    }
    // Whole vectors stored (the arrays hold kMax terms, a multiple of W).
    r[0].store_aligned(out.v + i0);
    for (std::size_t k = 0; k < 9; ++k) r[1 + k].store_aligned(out.d[k] + i0);
  }
}

}  // namespace
}  // namespace korvel::minimize
