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

Dual cosineClosed(const V3<double>& a, const V3<double>& b, double alpha, double beta) {
  return cosineClosed(angleSide(a, alpha), angleSide(b, beta));
}

Dual angleClosed(const V3<double>& a, const V3<double>& b, double alpha, double beta) {
  return angleClosed(angleSide(a, alpha), angleSide(b, beta));
}

}  // namespace korvel::minimize
