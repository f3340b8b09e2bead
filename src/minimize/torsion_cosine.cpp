#include "minimize/torsion_cosine.h"

#include <cmath>

namespace korvel::minimize {

namespace {

using Vd = V3<double>;

double comp(const Vd& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

}  // namespace

bool torsionCosineClosed(const V3<double> (&r)[4], const bool (&follows)[4], Dual& c) {
  const Vd u = r[0] - r[1], w = r[2] - r[1], t = r[3] - r[1];
  const Vd G = cross(u, w), H = cross(t, w);
  const double q = dot(G, G), s = dot(H, H);
  if (q == 0.0 || s == 0.0) return false;
  const double p = dot(G, H);
  const double k = 1.0 / std::sqrt(q * s);
  c.v = p * k;

  // How each bond vector follows the displacement: 1, -1 or 0 times it.
  const double fb = follows[1] ? 1.0 : 0.0;
  const double fu = (follows[0] ? 1.0 : 0.0) - fb;
  const double fw = (follows[2] ? 1.0 : 0.0) - fb;
  const double ft = (follows[3] ? 1.0 : 0.0) - fb;
  const Vd P = scaled(fw, u) - scaled(fu, w);
  const Vd Q = scaled(fw, t) - scaled(ft, w);

  const Vd gp = cross(H, P) + cross(G, Q);
  const Vd gq = scaled(2.0, cross(G, P));
  const Vd gs = scaled(2.0, cross(H, Q));
  const double pq = dot(P, Q), pp = dot(P, P), qq = dot(Q, Q);

  // k = (q s)^(-1/2): grad k = -k/2 (grad q / q + grad s / s).
  double gk[3], rq[3], rs[3];
  for (int m = 0; m < 3; ++m) {
    rq[m] = comp(gq, m) / q;
    rs[m] = comp(gs, m) / s;
    gk[m] = -0.5 * k * (rq[m] + rs[m]);
    c.g[static_cast<std::size_t>(m)] = comp(gp, m) * k + p * gk[m];
  }
  for (int m = 0; m < 3; ++m) {
    for (int n = m; n < 3; ++n) {
      const double id = m == n ? 1.0 : 0.0;
      const double Pm = comp(P, m), Pn = comp(P, n), Qm = comp(Q, m), Qn = comp(Q, n);
      const double hp = 2.0 * pq * id - Pm * Qn - Qm * Pn;
      const double hq = 2.0 * (pp * id - Pm * Pn);
      const double hs = 2.0 * (qq * id - Qm * Qn);
      const double hk = -0.5 * (gk[n] * (rq[m] + rs[m]) +
                                k * (hq / q - rq[m] * rq[n] + hs / s - rs[m] * rs[n]));
      c.h[static_cast<std::size_t>(kSym[m][n])] =
          hp * k + comp(gp, m) * gk[n] + comp(gp, n) * gk[m] + p * hk;
    }
  }
  return true;
}

bool torsionCosineDual(const V3<Dual> (&r)[4], Dual& c) {
  return torsionCosine(r[0], r[1], r[2], r[3], c);
}

}  // namespace korvel::minimize
