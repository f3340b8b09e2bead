// The AVX2 trigonal-centre kernel: the pairs k = 0, 1, 2 of one centre in
// lanes 0-2 (lane 3 repeats pair 2). Built with -mavx2 and no
// contraction of products and sums, so that each lane performs
// trigonalCentreDerivatives' and trigonalBendTerms' operations for its
// pair, expression for expression: the Dual products and chain rules are
// written out below on vectors in dual.h's order, what the pairs share
// (D, delta) is formed once as scalars and broadcast, the 1 / |P - r_k|
// of the other atoms are brought into each lane by permutations, and the
// arc tangent and arc cosine are glibc's, taken lane by lane.
#include <immintrin.h>
#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstddef>

#include "minimize/trigonal_kernel.h"

namespace korvel::minimize::detail {

namespace {

using B = xsimd::batch<double, xsimd::avx2>;

// A Dual whose parts are vectors of lanes.
struct DualLanes {
  B v, g[3], h[6];
};

// Lane i of the result takes lane (imm >> 2i) & 3 of x.
template <int imm>
B lanesFrom(const B& x) {
  return _mm256_permute4x64_pd(x, imm);
}

template <int imm>
DualLanes lanesFrom(const DualLanes& x) {
  DualLanes r;
  r.v = lanesFrom<imm>(x.v);
  for (int a = 0; a < 3; ++a) r.g[a] = lanesFrom<imm>(x.g[a]);
  for (int s = 0; s < 6; ++s) r.h[s] = lanesFrom<imm>(x.h[s]);
  return r;
}

// Pair k's atoms a (lanes 0, 0, 1) and b (lanes 1, 2, 2), and the atom
// outside it (lanes 2, 1, 0); lane 3 follows lane 2.
constexpr int kFirst = 0 | (0 << 2) | (1 << 4) | (1 << 6);
constexpr int kSecond = 1 | (2 << 2) | (2 << 4) | (2 << 6);
constexpr int kOutside = 2 | (1 << 2) | (0 << 4) | (0 << 6);

B lanesOf(double a, double b, double c) { return _mm256_setr_pd(a, b, c, c); }

// chain (dual.h).
DualLanes chain(const DualLanes& x, const B& f, const B& d1, const B& d2) {
  DualLanes r;
  r.v = f;
  for (int a = 0; a < 3; ++a) r.g[a] = d1 * x.g[a];
  for (int a = 0; a < 3; ++a) {
    for (int b = a; b < 3; ++b) {
      const int s = kSym[a][b];
      r.h[s] = d1 * x.h[s] + d2 * x.g[a] * x.g[b];
    }
  }
  return r;
}

// operator* (dual.h).
DualLanes product(const DualLanes& a, const DualLanes& b) {
  DualLanes r;
  r.v = a.v * b.v;
  for (int k = 0; k < 3; ++k) r.g[k] = a.g[k] * b.v + a.v * b.g[k];
  for (int i = 0; i < 3; ++i) {
    for (int j = i; j < 3; ++j) {
      const int s = kSym[i][j];
      r.h[s] = a.h[s] * b.v + a.v * b.h[s] + a.g[i] * b.g[j] + a.g[j] * b.g[i];
    }
  }
  return r;
}

DualLanes broadcast(const Dual& d) {
  DualLanes r;
  r.v = B(d.v);
  for (std::size_t a = 0; a < 3; ++a) r.g[a] = B(d.g[a]);
  for (std::size_t s = 0; s < 6; ++s) r.h[s] = B(d.h[s]);
  return r;
}

// innerLinear(fa, fb, ba, bb) - D (trigonal_derivs.cpp), lane by lane.
[[gnu::always_inline]] inline DualLanes innerLess(const B (&fa)[3], const B (&fb)[3], const B& ba,
                                                  const B& bb, const Dual& dd) {
  DualLanes r;
  r.v = fa[0] * fb[0] + fa[1] * fb[1] + fa[2] * fb[2] - B(dd.v);
  for (std::size_t a = 0; a < 3; ++a) r.g[a] = bb * fa[a] + ba * fb[a] - B(dd.g[a]);
  const B h = 2.0 * ba * bb;
  const B zero(0.0);
  for (std::size_t s = 0; s < 6; ++s) {
    const bool diagonal = s == 0 || s == 3 || s == 5;
    r.h[s] = (diagonal ? h : zero) - B(dd.h[s]);
  }
  return r;
}

// halfBend (angle_derivs.h) of lanes of q.
struct JetLanes {
  B v, d, dd;
};
JetLanes halfBend(const B& kd, const B& q, const B& six) {
  const B q2 = q * q;
  const B sq4 = six * (q2 * q2);
  return {0.5 * kd * q2 * (1.0 + sq4), kd * q * (1.0 + 3.0 * sq4), kd * (1.0 + 15.0 * sq4)};
}

}  // namespace

void trigonalBendsAvx2(const TrigonalGeometry& g, const TrigonalBendConstants& k,
                       TrigonalBendTerms& out) {
  const TrigonalShared sh = trigonalShared(g);
  const V3<double>* f = g.f;
  const double* beta = sh.beta;
  const Dual& dd = sh.dd;

  // inv_k = 1 / |P - r_k| in lane k.
  DualLanes inv;
  {
    const B fk[3] = {lanesOf(f[0].x, f[1].x, f[2].x), lanesOf(f[0].y, f[1].y, f[2].y),
                     lanesOf(f[0].z, f[1].z, f[2].z)};
    const B bk = lanesOf(beta[0], beta[1], beta[2]);
    const B i = lanesOf(g.inverseLp[0], g.inverseLp[1], g.inverseLp[2]);
    const B i3 = i * i * i;
    inv = chain(innerLess(fk, fk, bk, bk, dd), i, -0.5 * i3, 0.75 * i3 * i * i);
  }
  // The cosine of pair k = (a, b) and the tangent of chi_k in lane k.
  DualLanes c, x;
  {
    const B fa[3] = {lanesOf(f[0].x, f[0].x, f[1].x), lanesOf(f[0].y, f[0].y, f[1].y),
                     lanesOf(f[0].z, f[0].z, f[1].z)};
    const B fb[3] = {lanesOf(f[1].x, f[2].x, f[2].x), lanesOf(f[1].y, f[2].y, f[2].y),
                     lanesOf(f[1].z, f[2].z, f[2].z)};
    const B ba = lanesOf(beta[0], beta[0], beta[1]), bb = lanesOf(beta[1], beta[2], beta[2]);
    c = product(product(innerLess(fa, fb, ba, bb, dd), lanesFrom<kFirst>(inv)),
                lanesFrom<kSecond>(inv));
    c.v = lanesOf(g.cosine[0], g.cosine[1], g.cosine[2]);
    x = product(broadcast(sh.sd), lanesFrom<kOutside>(inv));
    x.v = lanesOf(g.tangent[0], g.tangent[1], g.tangent[2]);
  }

  // The angles, glibc's arc tangent and arc cosine in the lanes bent.
  alignas(32) double chi[4] = {0.0, 0.0, 0.0, 0.0}, phi[4] = {0.0, 0.0, 0.0, 0.0};
  for (std::size_t p = 0; p < 3; ++p) {
    if (!k.wanted[p]) continue;
    chi[p] = std::atan(g.tangent[p]);
    phi[p] = std::acos(g.cosine[p]);
  }
  const B six(static_cast<double>(k.six));
  // Out-of-plane: chi = atan(x).
  const B a1 = 1.0 / (1.0 + x.v * x.v);
  const B a2 = -2.0 * x.v * a1 * a1;
  const JetLanes bx = halfBend(lanesOf(static_cast<double>(k.kopb[0]),
                                       static_cast<double>(k.kopb[1]),
                                       static_cast<double>(k.kopb[2])),
                               B::load_aligned(chi), six);
  const B px = bx.d * a1, qx = bx.dd * a1 * a1 + bx.d * a2;
  // In-plane: phi = acos(c), the cosine already inside (-1, 1).
  const B s2 = 1.0 - c.v * c.v;
  const B sn = xsimd::sqrt(s2);
  const B d1 = -1.0 / sn, d2 = -c.v / (sn * s2);
  const JetLanes bc = halfBend(
      lanesOf(static_cast<double>(k.kb[0]), static_cast<double>(k.kb[1]),
              static_cast<double>(k.kb[2])),
      B::load_aligned(phi) - lanesOf(k.theta0[0], k.theta0[1], k.theta0[2]), six);
  const B pc = bc.d * d1, qc = bc.dd * d1 * d1 + bc.d * d2;

  bx.v.store_aligned(out.vx);
  bc.v.store_aligned(out.vc);
  for (std::size_t m = 0; m < 3; ++m) {
    (px * x.g[m]).store_aligned(out.x[m]);
    (pc * c.g[m]).store_aligned(out.c[m]);
  }
  for (int a = 0; a < 3; ++a) {
    for (int b = a; b < 3; ++b) {
      const auto h = static_cast<std::size_t>(kSym[a][b]);
      (px * x.h[h] + qx * x.g[a] * x.g[b]).store_aligned(out.x[3 + h]);
      (pc * c.h[h] + qc * c.g[a] * c.g[b]).store_aligned(out.c[3 + h]);
    }
  }
}

}  // namespace korvel::minimize::detail
