#include "minimize/torsion_cosine.h"

#include <cmath>

namespace korvel::minimize {

namespace {

using Vd = V3<double>;

// The bond vectors from b (u = a - b, w = c - b, t = d - b), the plane
// normals G = u x w and H = t x w, q = G.G, s = H.H, p = G.H and
// k = (q s)^(-1/2): what both forms start from. False when a normal has
// zero length.
struct Frame {
  Vd u, w, t, G, H;
  double q, s, p, k;
};

bool frame(const V3<double> (&r)[4], Frame& f) {
  f.u = r[0] - r[1];
  f.w = r[2] - r[1];
  f.t = r[3] - r[1];
  f.G = cross(f.u, f.w);
  f.H = cross(f.t, f.w);
  f.q = dot(f.G, f.G);
  f.s = dot(f.H, f.H);
  if (f.q == 0.0 || f.s == 0.0) return false;
  f.p = dot(f.G, f.H);
  f.k = 1.0 / std::sqrt(f.q * f.s);
  return true;
}

}  // namespace

bool torsionCosineClosed(const V3<double> (&r)[4], const bool (&follows)[4], Dual& c) {
  Frame f;
  if (!frame(r, f)) return false;
  const Vd &u = f.u, &w = f.w, &t = f.t, &G = f.G, &H = f.H;
  const double q = f.q, s = f.s, p = f.p, k = f.k;
  c.v = p * k;

  // How each bond vector follows the displacement: 1, -1 or 0 times it.
  const double fb = follows[1] ? 1.0 : 0.0;
  const double fu = (follows[0] ? 1.0 : 0.0) - fb;
  const double fw = (follows[2] ? 1.0 : 0.0) - fb;
  const double ft = (follows[3] ? 1.0 : 0.0) - fb;
  const Vd Pv = scaled(fw, u) - scaled(fu, w);
  const Vd Qv = scaled(fw, t) - scaled(ft, w);
  const double P[3] = {Pv.x, Pv.y, Pv.z}, Q[3] = {Qv.x, Qv.y, Qv.z};

  const Vd gpv = cross(H, Pv) + cross(G, Qv);
  const Vd gqv = cross(G, Pv), gsv = cross(H, Qv);
  const double gp[3] = {gpv.x, gpv.y, gpv.z};
  const double pq = dot(Pv, Qv), pp = dot(Pv, Pv), qq = dot(Qv, Qv);

  // k = (q s)^(-1/2): grad k = -k/2 (grad q / q + grad s / s), with
  // grad q = 2 G x P and grad s = 2 H x Q.
  const double iq = 1.0 / q, is = 1.0 / s;
  const double rq[3] = {2.0 * gqv.x * iq, 2.0 * gqv.y * iq, 2.0 * gqv.z * iq};
  const double rs[3] = {2.0 * gsv.x * is, 2.0 * gsv.y * is, 2.0 * gsv.z * is};
  double gk[3];
  for (int m = 0; m < 3; ++m) {
    gk[m] = -0.5 * k * (rq[m] + rs[m]);
    c.g[static_cast<std::size_t>(m)] = gp[m] * k + p * gk[m];
  }
  for (int m = 0; m < 3; ++m) {
    for (int n = m; n < 3; ++n) {
      const double id = m == n ? 1.0 : 0.0;
      const double hp = 2.0 * pq * id - P[m] * Q[n] - Q[m] * P[n];
      const double hq = 2.0 * (pp * id - P[m] * P[n]);
      const double hs = 2.0 * (qq * id - Q[m] * Q[n]);
      const double hk = -0.5 * (gk[n] * (rq[m] + rs[m]) +
                                k * (hq * iq - rq[m] * rq[n] + hs * is - rs[m] * rs[n]));
      c.h[static_cast<std::size_t>(kSym[m][n])] =
          hp * k + gp[m] * gk[n] + gp[n] * gk[m] + p * hk;
    }
  }
  return true;
}

bool torsionCosineEnd(const V3<double> (&r)[4], Dual& c) {
  Frame f;
  if (!frame(r, f)) return false;
  const Vd &w = f.w, &G = f.G, &H = f.H;
  const double q = f.q, p = f.p, k = f.k;
  c.v = p * k;

  // fb = fw = ft = 0, fu = 1: P = -w, Q = 0.
  const Vd Pv = scaled(-1.0, w);
  const double P[3] = {Pv.x, Pv.y, Pv.z};
  const Vd gpv = cross(H, Pv);
  const Vd gqv = cross(G, Pv);
  const double gp[3] = {gpv.x, gpv.y, gpv.z};
  const double pp = dot(Pv, Pv);

  const double iq = 1.0 / q;
  const double rq[3] = {2.0 * gqv.x * iq, 2.0 * gqv.y * iq, 2.0 * gqv.z * iq};
  double gk[3];
  for (int m = 0; m < 3; ++m) {
    gk[m] = -0.5 * k * rq[m];
    c.g[static_cast<std::size_t>(m)] = gp[m] * k + p * gk[m];
  }
  for (int m = 0; m < 3; ++m) {
    for (int n = m; n < 3; ++n) {
      const double id = m == n ? 1.0 : 0.0;
      const double hq = 2.0 * (pp * id - P[m] * P[n]);
      const double hk = -0.5 * (gk[n] * rq[m] + k * (hq * iq - rq[m] * rq[n]));
      c.h[static_cast<std::size_t>(kSym[m][n])] = gp[m] * gk[n] + gp[n] * gk[m] + p * hk;
    }
  }
  return true;
}

bool torsionCosineDual(const V3<Dual> (&r)[4], Dual& c) {
  return torsionCosine(r[0], r[1], r[2], r[3], c);
}

}  // namespace korvel::minimize
