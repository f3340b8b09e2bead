// The vector torsion-cosine kernels for one instruction set A, included
// only by the files compiled for that set (torsion_kernel_avx2.cpp,
// torsion_kernel_avx512.cpp). Everything here is in an unnamed namespace,
// so no function built for the wider set can stand in for a baseline one
// at link time.
//
// Each lane formula is torsionCosineClosed / torsionCosineEnd written
// again on vectors, expression for expression, so that a lane performs the
// scalar function's operations in the same order; the zero-length test is
// kept as a flag instead of an early return.
#pragma once

#include <xsimd/xsimd.hpp>

#include <cstddef>

#include "minimize/torsion_kernel.h"

namespace korvel::minimize {
namespace {

// The bond vectors from b, the plane normals and their products, as the
// scalar forms start (torsion_cosine.cpp); lanes with a zero normal are
// flagged by the caller through q and s.
template <class B>
struct LaneFrame {
  V3<B> u, w, t, G, H;
  B q, s, p, k;
  explicit LaneFrame(const V3<B> (&r)[4])
      : u(r[0] - r[1]),
        w(r[2] - r[1]),
        t(r[3] - r[1]),
        G(cross(u, w)),
        H(cross(t, w)),
        q(dot(G, G)),
        s(dot(H, H)),
        p(dot(G, H)),
        k(1.0 / xsimd::sqrt(q * s)) {}
};

// The general form: every atom of the torsion follows (factor 1) or stays.
template <class B>
auto closedLanes(const V3<B> (&r)[4], const B& fb, const B& fu, const B& fw, const B& ft,
                 B (&c)[10]) {
  const LaneFrame<B> f(r);
  const V3<B> &u = f.u, &w = f.w, &t = f.t, &G = f.G, &H = f.H;
  const B &q = f.q, &s = f.s, &p = f.p, &k = f.k;
  const auto defined = (q != B(0.0)) & (s != B(0.0));
  c[0] = p * k;
  (void)fb;  // b's factor enters through fu, fw and ft

  const V3<B> Pv = scaled(fw, u) - scaled(fu, w);
  const V3<B> Qv = scaled(fw, t) - scaled(ft, w);
  const B P[3] = {Pv.x, Pv.y, Pv.z}, Q[3] = {Qv.x, Qv.y, Qv.z};

  const V3<B> gpv = cross(H, Pv) + cross(G, Qv);
  const V3<B> gqv = cross(G, Pv), gsv = cross(H, Qv);
  const B gp[3] = {gpv.x, gpv.y, gpv.z};
  const B pq = dot(Pv, Qv), pp = dot(Pv, Pv), qq = dot(Qv, Qv);

  const B iq = 1.0 / q, is = 1.0 / s;
  const B rq[3] = {2.0 * gqv.x * iq, 2.0 * gqv.y * iq, 2.0 * gqv.z * iq};
  const B rs[3] = {2.0 * gsv.x * is, 2.0 * gsv.y * is, 2.0 * gsv.z * is};
  B gk[3];
  for (int m = 0; m < 3; ++m) {
    gk[m] = -0.5 * k * (rq[m] + rs[m]);
    c[1 + m] = gp[m] * k + p * gk[m];
  }
  for (int m = 0; m < 3; ++m) {
    for (int n = m; n < 3; ++n) {
      const double id = m == n ? 1.0 : 0.0;
      const B hp = 2.0 * pq * id - P[m] * Q[n] - Q[m] * P[n];
      const B hq = 2.0 * (pp * id - P[m] * P[n]);
      const B hs = 2.0 * (qq * id - Q[m] * Q[n]);
      const B hk = -0.5 * (gk[n] * (rq[m] + rs[m]) +
                           k * (hq * iq - rq[m] * rq[n] + hs * is - rs[m] * rs[n]));
      c[4 + kSym[m][n]] = hp * k + gp[m] * gk[n] + gp[n] * gk[m] + p * hk;
    }
  }
  return defined;
}

// Only the first atom follows: P = -w, Q = 0.
template <class B>
auto endLanes(const V3<B> (&r)[4], B (&c)[10]) {
  const LaneFrame<B> f(r);
  const V3<B> &w = f.w, &G = f.G, &H = f.H;
  const B &q = f.q, &s = f.s, &p = f.p, &k = f.k;
  const auto defined = (q != B(0.0)) & (s != B(0.0));
  c[0] = p * k;

  const V3<B> Pv = scaled(-1.0, w);
  const B P[3] = {Pv.x, Pv.y, Pv.z};
  const V3<B> gpv = cross(H, Pv);
  const V3<B> gqv = cross(G, Pv);
  const B gp[3] = {gpv.x, gpv.y, gpv.z};
  const B pp = dot(Pv, Pv);

  const B iq = 1.0 / q;
  const B rq[3] = {2.0 * gqv.x * iq, 2.0 * gqv.y * iq, 2.0 * gqv.z * iq};
  B gk[3];
  for (int m = 0; m < 3; ++m) {
    gk[m] = -0.5 * k * rq[m];
    c[1 + m] = gp[m] * k + p * gk[m];
  }
  for (int m = 0; m < 3; ++m) {
    for (int n = m; n < 3; ++n) {
      const double id = m == n ? 1.0 : 0.0;
      const B hq = 2.0 * (pp * id - P[m] * P[n]);
      const B hk = -0.5 * (gk[n] * rq[m] + k * (hq * iq - rq[m] * rq[n]));
      c[4 + kSym[m][n]] = gp[m] * gk[n] + gp[n] * gk[m] + p * hk;
    }
  }
  return defined;
}

// torsionEnergy in lanes: torsionOfCosine's Jet arithmetic on c = {x, 1, 0}
// and the chain rule, written out operation for operation as Jet's
// operators perform them. The three terms are always added, where the
// scalar form skips a zero constant: the sum starts at +0 and a finite
// term times a zero constant is a zero, which leaves every sum's bits as
// they are.
template <class B>
[[gnu::always_inline]] inline void energyLanes(const B (&c)[10], const B& v1, const B& v2,
                                                const B& v3, B (&e)[9]) {
  const B lim(kTorsionCosLimit);
  const B x = xsimd::select(xsimd::abs(c[0]) > lim, xsimd::select(c[0] > B(0.0), lim, -lim), c[0]);
  const B one(1.0), zero(0.0);
  // c2 = 2.0 * c * c - 1.0
  const B av = 2.0 * x, ad = 2.0 * one, add = 2.0 * zero;
  const B c2v = av * x - 1.0, c2d = ad * x + av * one, c2dd = add * x + 2.0 * ad * one + av * zero;
  // c3 = (4.0 * c * c - 3.0) * c
  const B bv = 4.0 * x, bd = 4.0 * one, bdd = 4.0 * zero;
  const B dv = bv * x - 3.0, dd = bd * x + bv * one, ddd = bdd * x + 2.0 * bd * one + bv * zero;
  const B c3v = dv * x, c3d = dd * x + dv * one, c3dd = ddd * x + 2.0 * dd * one + dv * zero;
  // e = v1 (1 + c) + v2 (1 - c2) + v3 (1 + c3), from e = 0
  B ev(0.0), ed(0.0), edd(0.0);
  ev = ev + v1 * (x + 1.0);
  ed = ed + v1 * one;
  edd = edd + v1 * zero;
  ev = ev + v2 * (1.0 - c2v);
  ed = ed + v2 * -c2d;
  edd = edd + v2 * -c2dd;
  ev = ev + v3 * (c3v + 1.0);
  ed = ed + v3 * c3d;
  edd = edd + v3 * c3dd;
  // The chain rule: g = E' grad c, h = E' hess c + E'' grad c grad c^T.
  for (int m = 0; m < 3; ++m) e[m] = ed * c[1 + m];
  for (int m = 0; m < 3; ++m) {
    for (int n = m; n < 3; ++n) {
      const int h = kSym[m][n];
      e[3 + h] = ed * c[4 + h] + edd * c[1 + m] * c[1 + n];
    }
  }
}

// The outputs of one vector of torsions, held until they are stored.
template <class A>
struct LaneOutputs {
  using B = xsimd::batch<double, A>;
  B out[10];
  B energy[9];
  xsimd::batch_bool<double, A> ok;
};

// The lane formula on torsions i .. i + W - 1 of the run, read from the
// run's arrays but not yet stored: two of these, one of each form, can be
// formed before either is stored, so that their chains of divisions and
// square roots run side by side.
template <class A, bool End>
[[gnu::always_inline]] inline LaneOutputs<A> formVector(const TorsionRun& run, std::size_t i) {
  using B = xsimd::batch<double, A>;
  const auto load = [&](const double* a) { return B::load_unaligned(a + i); };
  const V3<B> pos[4] = {{load(run.r[0]), load(run.r[1]), load(run.r[2])},
                        {load(run.r[3]), load(run.r[4]), load(run.r[5])},
                        {load(run.r[6]), load(run.r[7]), load(run.r[8])},
                        {load(run.r[9]), load(run.r[10]), load(run.r[11])}};
  LaneOutputs<A> o;
  o.ok = [&] {
    if constexpr (End) {
      return endLanes(pos, o.out);
    } else {
      return closedLanes(pos, load(run.f[0]), load(run.f[1]), load(run.f[2]), load(run.f[3]),
                         o.out);
    }
  }();
  energyLanes(o.out, load(run.v[0]), load(run.v[1]), load(run.v[2]), o.energy);
  return o;
}

// Stores formVector's outputs for torsions i .. i + W - 1 of the run.
template <class A>
inline void storeVector(const TorsionRun& run, std::size_t i, const LaneOutputs<A>& o) {
  using B = xsimd::batch<double, A>;
  constexpr std::size_t W = B::size;
  for (int j = 0; j < 10; ++j) o.out[j].store_unaligned(run.c[j] + i);
  for (int j = 0; j < 9; ++j) o.energy[j].store_unaligned(run.e[j] + i);
  alignas(64) double flag[W];
  xsimd::select(o.ok, B(1.0), B(0.0)).store_aligned(flag);
  for (std::size_t l = 0; l < W; ++l) run.defined[i + l] = flag[l] != 0.0 ? 1 : 0;
}

// The lane formula on torsions i .. i + W - 1 of the run.
template <class A, bool End>
void torsionVector(const TorsionRun& run, std::size_t i) {
  storeVector(run, i, formVector<A, End>(run, i));
}

// Runs the lane formula over the run, W torsions at a time; the last
// partial vector runs in place when the run's arrays are padded to whole
// vectors, and through padded copies when not.
template <class A, bool End>
void torsionCosinesSimd(const TorsionRun& run) {
  constexpr std::size_t W = xsimd::batch<double, A>::size;
  std::size_t i = 0;
  const std::size_t whole = run.padded >= (run.n + W - 1) / W * W ? run.padded : run.n;
  for (; i + W <= whole && i < run.n; i += W) torsionVector<A, End>(run, i);
  if (i >= run.n) return;
  alignas(64) double pr[12][W], pf[4][W], pv[3][W], pc[10][W], pe[9][W];
  unsigned char pd[W];
  for (std::size_t l = 0; l < W; ++l) {
    const bool in = i + l < run.n;
    for (int j = 0; j < 12; ++j) pr[j][l] = in ? run.r[j][i + l] : kTorsionPad[j];
    for (int j = 0; j < 4; ++j) pf[j][l] = in && !End ? run.f[j][i + l] : 0.0;
    for (int j = 0; j < 3; ++j) pv[j][l] = in ? run.v[j][i + l] : 0.0;
  }
  TorsionRun tail;
  tail.n = tail.padded = W;
  for (int j = 0; j < 12; ++j) tail.r[j] = pr[j];
  for (int j = 0; j < 4; ++j) tail.f[j] = pf[j];
  for (int j = 0; j < 3; ++j) tail.v[j] = pv[j];
  for (int j = 0; j < 10; ++j) tail.c[j] = pc[j];
  for (int j = 0; j < 9; ++j) tail.e[j] = pe[j];
  tail.defined = pd;
  torsionVector<A, End>(tail, 0);
  for (std::size_t l = 0; i + l < run.n; ++l) {
    for (int j = 0; j < 10; ++j) run.c[j][i + l] = pc[j][l];
    for (int j = 0; j < 9; ++j) run.e[j][i + l] = pe[j][l];
    run.defined[i + l] = pd[l];
  }
}

// True when the run's arrays hold whole vectors of W torsions.
template <std::size_t W>
bool wholeVectors(const TorsionRun& run) {
  return run.padded >= (run.n + W - 1) / W * W;
}

// The End run and the general run of a step in one pass: each turn forms
// one vector of each before storing either, so the two independent chains
// of divisions and square roots overlap instead of running one after the
// other. Every lane performs the same operations as in torsionCosinesSimd.
template <class A>
void torsionCosinesBothSimd(const TorsionRun& end, const TorsionRun& closed) {
  constexpr std::size_t W = xsimd::batch<double, A>::size;
  if (!wholeVectors<W>(end) || !wholeVectors<W>(closed)) {
    torsionCosinesSimd<A, true>(end);
    torsionCosinesSimd<A, false>(closed);
    return;
  }
  std::size_t i = 0;
  for (; i < end.n && i < closed.n; i += W) {
    const LaneOutputs<A> e = formVector<A, true>(end, i);
    const LaneOutputs<A> c = formVector<A, false>(closed, i);
    storeVector(end, i, e);
    storeVector(closed, i, c);
  }
  for (std::size_t j = i; j < end.n; j += W) torsionVector<A, true>(end, j);
  for (std::size_t j = i; j < closed.n; j += W) torsionVector<A, false>(closed, j);
}

}  // namespace
}  // namespace korvel::minimize
