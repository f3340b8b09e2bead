#include "minimize/angle_derivs.h"

#include <cmath>

namespace korvel::minimize {

namespace {

void components(const V3<double>& v, double out[3]) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

}  // namespace

Dual lengthClosed(const V3<double>& v, double gamma) {
  Dual r(norm(v));
  if (gamma == 0.0) return r;
  double u[3];
  components(scaled(1.0 / r.v, v), u);
  const double q = gamma * gamma / r.v;
  for (int m = 0; m < 3; ++m) {
    r.g[static_cast<std::size_t>(m)] = gamma * u[m];
    for (int n = m; n < 3; ++n) {
      r.h[static_cast<std::size_t>(kSym[m][n])] = q * ((m == n ? 1.0 : 0.0) - u[m] * u[n]);
    }
  }
  return r;
}

void formAngleSide(AngleSide& s, const V3<double>& v, double alpha) {
  s.v = v;
  s.len = norm(v);
  components(scaled(1.0 / s.len, v), s.u);
  s.alpha = alpha;
  s.k = alpha / s.len;
  s.kk = alpha * alpha / (s.len * s.len);
}

AngleSide angleSide(const V3<double>& v, double alpha) {
  AngleSide s{};
  formAngleSide(s, v, alpha);
  return s;
}

Dual cosineClosed(const AngleSide& a, const AngleSide& b) {
  const double la = a.len, lb = b.len;
  const double* u = a.u;
  const double* w = b.u;
  const double alpha = a.alpha, beta = b.alpha;
  const double c = dot(a.v, b.v) / (la * lb);
  Dual r(c);
  const double ka = a.k, kb = b.k;
  const double haa = a.kk, hbb = b.kk, hab = alpha * beta / (la * lb);
  for (int m = 0; m < 3; ++m) {
    r.g[static_cast<std::size_t>(m)] = ka * (w[m] - c * u[m]) + kb * (u[m] - c * w[m]);
    for (int n = m; n < 3; ++n) {
      const double id = m == n ? 1.0 : 0.0;
      const double uw = u[m] * w[n] + w[m] * u[n];
      r.h[static_cast<std::size_t>(kSym[m][n])] =
          haa * (3.0 * c * u[m] * u[n] - uw - c * id) +
          hab * (2.0 * id - 2.0 * u[m] * u[n] - 2.0 * w[m] * w[n] + c * uw) +
          hbb * (3.0 * c * w[m] * w[n] - uw - c * id);
    }
  }
  return r;
}

Dual angleClosed(const AngleSide& a, const AngleSide& b) {
  Dual c = cosineClosed(a, b);
  if (std::fabs(c.v) >= 1.0) c.v = c.v > 0.0 ? kStraightCosine : -kStraightCosine;
  return acos(c);
}

Dual angleTermsClosed(const AngleSide& a, const AngleSide& b, double theta0, bool bend, float kb,
                      float six, float ksb, const Dual* sb) {
  const double la = a.len, lb = b.len;
  const double* u = a.u;
  const double* w = b.u;
  // The cosine and the angle, as cosineClosed and angleClosed form them:
  // the cosine's derivatives take the unclamped value, the arc cosine's
  // the clamped one.
  const double c = dot(a.v, b.v) / (la * lb);
  double cc = c;
  if (std::fabs(cc) >= 1.0) cc = cc > 0.0 ? kStraightCosine : -kStraightCosine;
  const double s2 = 1.0 - cc * cc;
  const double sn = std::sqrt(s2);
  const double d1 = -1.0 / sn, d2 = -cc / (sn * s2);
  const double dt = std::acos(cc) - theta0;

  // The energy's derivatives in dt.
  double e = 0.0, et = 0.0, ett = 0.0;
  if (sb != nullptr) {
    const double k = static_cast<double>(ksb);
    e = k * dt * sb->v;
    et = k * sb->v;
  }
  if (bend) {
    const Jet j = halfBend(kb, dt, six);
    e += j.v;
    et += j.d;
    ett = j.dd;
  }
  const double p = et * d1;
  const double q = et * d2 + ett * d1 * d1;

  // c' = (kb - ka c) u + (ka - kb c) w, ka = alpha / |a|, kb = beta / |b|.
  const double ka = a.k, kbb = b.k;
  const double gu = kbb - ka * c, gw = ka - kbb * c;
  double dc[3];
  for (int m = 0; m < 3; ++m) dc[m] = gu * u[m] + gw * w[m];
  // p c'' on u u^T, w w^T, u w^T + w u^T and I.
  const double paa = p * a.kk, pbb = p * b.kk, pab = p * (a.alpha * b.alpha / (la * lb));
  const double cuu = 3.0 * c * paa - 2.0 * pab;
  const double cww = 3.0 * c * pbb - 2.0 * pab;
  const double cuw = c * pab - paa - pbb;
  const double cid = 2.0 * pab - c * (paa + pbb);

  // With c' = gu u + gw w, row m of the Hessian is A_m u^T + B_m w^T
  // (plus cid on the diagonal): A = cuu u + cuw w + q gu c',
  // B = cww w + cuw u + q gw c'.
  double ra[3], rb[3];
  for (int m = 0; m < 3; ++m) {
    const double qd = q * dc[m];
    ra[m] = cuu * u[m] + cuw * w[m] + qd * gu;
    rb[m] = cww * w[m] + cuw * u[m] + qd * gw;
  }
  Dual r(e);
  for (int m = 0; m < 3; ++m) r.g[static_cast<std::size_t>(m)] = p * dc[m];
  r.h = {ra[0] * u[0] + rb[0] * w[0] + cid, ra[0] * u[1] + rb[0] * w[1],
         ra[0] * u[2] + rb[0] * w[2],       ra[1] * u[1] + rb[1] * w[1] + cid,
         ra[1] * u[2] + rb[1] * w[2],       ra[2] * u[2] + rb[2] * w[2] + cid};
  if (sb != nullptr) {
    // The stretch-bend's cross terms and its part through the bonds.
    const double k = static_cast<double>(ksb);
    const double rr = k * d1, ss = k * dt;
    for (std::size_t m = 0; m < 3; ++m) r.g[m] += ss * sb->g[m];
    for (int m = 0; m < 3; ++m) {
      for (int n = m; n < 3; ++n) {
        const auto h = static_cast<std::size_t>(kSym[m][n]);
        r.h[h] += rr * (dc[m] * sb->g[static_cast<std::size_t>(n)] +
                        sb->g[static_cast<std::size_t>(m)] * dc[n]) +
                  ss * sb->h[h];
      }
    }
  }
  return r;
}

Dual cosineClosed(const V3<double>& a, const V3<double>& b, double alpha, double beta) {
  return cosineClosed(angleSide(a, alpha), angleSide(b, beta));
}

Dual angleClosed(const V3<double>& a, const V3<double>& b, double alpha, double beta) {
  return angleClosed(angleSide(a, alpha), angleSide(b, beta));
}

}  // namespace korvel::minimize
