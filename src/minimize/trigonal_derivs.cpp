/*
 * Forms the in-plane and out-of-plane angles of a trigonal centre, with their gradients and
 * Hessians in the moving atom's displacement d, in two stages. trigonalCentreGeometry computes the
 * plain double values, checks for the two faults and fills a TrigonalGeometry. trigonalShared then
 * builds beta, D and delta from that geometry as Duals, and trigonalCentreDerivatives combines
 * them into the three cosines and tangents, keeping the geometry's values. trigonalCentreClosed
 * and trigonalAnglesClosed run these steps in order and return at the first fault.
 * trigonalBendTerms applies the chain rule through atan, acos and halfBend to give each pair's two
 * bending terms, and addTrigonalBends adds them to an energy.
 */
#include "minimize/trigonal_derivs.h"

#include <cmath>

#include "minimize/angle_derivs.h"

namespace korvel::minimize {

namespace {

// f_a.f_b for f_a = f_a + beta_a d and f_b = f_b + beta_b d.
Dual innerLinear(const V3<double>& fa, const V3<double>& fb, double ba, double bb) {
  // The value is the plain dot product at d = 0. Only the packed diagonal slots 0, 3 and 5 carry
  // the Hessian; for example, ba = bb = 1 puts 2 in each of them.
  Dual r(dot(fa, fb));
  r.g = {bb * fa.x + ba * fb.x, bb * fa.y + ba * fb.y, bb * fa.z + ba * fb.z};
  const double h = 2.0 * ba * bb;
  r.h = {h, 0.0, 0.0, h, 0.0, h};
  return r;
}

// 1 / sqrt(x), from i = 1 / sqrt(x.v): derivatives -i^3 / 2 and 3 i^5 / 4.
Dual inverseRoot(const Dual& x, double i) {
  // The value is i itself, not recomputed from x.v, so the result carries exactly the double
  // formed earlier. For example, x.v = 4 and i = 0.5 give the derivatives -0.0625 and 0.0234375.
  const double i3 = i * i * i;
  return chain(x, i, -0.5 * i3, 0.75 * i3 * i * i);
}

}  // namespace

// On a fault, g is left only partly filled, so callers must check the result before they read g.
TrigonalFault trigonalCentreGeometry(const V3<double>& ri, const V3<double> (&r)[3],
                                     double alphaCentre, const double (&alpha)[3],
                                     TrigonalGeometry& g, int& slot) {
  // The values, as trigonalAngles forms them.
  g.ea = r[1] - r[0];
  g.eb = r[2] - r[0];
  g.n = cross(g.ea, g.eb);
  const double nl = std::sqrt(dot(g.n, g.n));
  // Collinear bonded atoms give a zero normal; returning here keeps the next line from dividing by
  // zero.
  if (nl == 0) return TrigonalFault::noPlane;
  g.inverseNorm = 1.0 / nl;
  const V3<double> u = scaled(g.inverseNorm, g.n);
  for (int k = 0; k < 3; ++k) g.f[k] = ri - r[k];
  // delta is signed: it is the centre's offset along the unit normal from the plane through r[0].
  g.delta = dot(u, g.f[0]);
  const V3<double> p = ri - scaled(g.delta, u);
  for (int k = 0; k < 3; ++k) {
    const V3<double> toP = p - r[k];
    g.lp[k] = std::sqrt(dot(toP, toP));
    // Only an exact zero is a fault; a projection merely close to a bonded atom passes and gives a
    // very large 1 / lp.
    if (g.lp[k] == 0) {
      slot = k;
      return TrigonalFault::onNormal;
    }
  }
  {
    const V3<double> toP[3] = {p - r[0], p - r[1], p - r[2]};
    // The pairs are (0,1), (0,2) and (1,2) for k = 0, 1, 2, so the atom outside pair k is always 2
    // - k.
    g.cosine[0] = dot(toP[0], toP[1]) * (1.0 / (g.lp[0] * g.lp[1]));
    g.cosine[1] = dot(toP[0], toP[2]) * (1.0 / (g.lp[0] * g.lp[2]));
    g.cosine[2] = dot(toP[1], toP[2]) * (1.0 / (g.lp[1] * g.lp[2]));
  }
  for (int k = 0; k < 3; ++k) {
    double& c = g.cosine[k];
    // At +-1 the in-plane factor d1 = -1 / sqrt(1 - c^2) in trigonalBendTerms would be infinite,
    // so the value is pulled back to +-kStraightCosine.
    if (std::fabs(c) >= 1.0) c = c > 0.0 ? kStraightCosine : -kStraightCosine;
    g.inverseLp[k] = 1.0 / g.lp[k];
  }
  // For example, k = 0 divides delta by |P - r_2|, the distance to the atom outside pair (0,1).
  for (int k = 0; k < 3; ++k) g.tangent[k] = g.delta * g.inverseLp[2 - k];
  g.alphaCentre = alphaCentre;
  for (int k = 0; k < 3; ++k) g.alpha[k] = alpha[k];
  return TrigonalFault::none;
}

TrigonalShared trigonalShared(const TrigonalGeometry& g) {
  TrigonalShared sh;
  const double* alpha = g.alpha;
  const double alphaCentre = g.alphaCentre;
  const V3<double>& n = g.n;
  const V3<double>* f = g.f;
  // beta_k is how fast f_k = ri - r_k changes with d. A centre moving alone (alphaCentre 1, every
  // alpha 0) gives beta = 1 for each k.
  for (int k = 0; k < 3; ++k) sh.beta[k] = alphaCentre - alpha[k];
  const double ba = alpha[1] - alpha[0], bb = alpha[2] - alpha[0];
  const V3<double> w = scaled(ba, g.eb) - scaled(bb, g.ea);

  Dual s(dot(n, f[0]));
  {
    const V3<double> gs = scaled(sh.beta[0], n) + cross(w, f[0]);
    s.g = {gs.x, gs.y, gs.z};
  }
  Dual q(dot(n, n));
  {
    const V3<double> gq = cross(w, n);
    q.g = {2.0 * gq.x, 2.0 * gq.y, 2.0 * gq.z};
    const double ww = dot(w, w);
    // Packed as xx, xy, xz, yy, yz, zz, so 2(|w|^2 - w_a^2) fills the diagonal and -2 w_a w_b
    // fills the rest.
    q.h = {2.0 * (ww - w.x * w.x), -2.0 * w.x * w.y, -2.0 * w.x * w.z,
           2.0 * (ww - w.y * w.y), -2.0 * w.y * w.z, 2.0 * (ww - w.z * w.z)};
  }
  // D = s^2 / q, the squared distance of the centre from the plane.
  Dual& dd = sh.dd;
  {
    // For example, s = 2 and q = 4 give t = 0.5, D = s t = 1 and k = 0.5.
    const double t = s.v / q.v, tt = t * t, k = 2.0 / q.v;
    dd.v = s.v * t;
    double m[3];
    for (int a = 0; a < 3; ++a) {
      const auto ua = static_cast<std::size_t>(a);
      m[a] = s.g[ua] - t * q.g[ua];
      dd.g[ua] = 2.0 * t * s.g[ua] - tt * q.g[ua];
    }
    for (int a = 0; a < 3; ++a) {
      for (int b = a; b < 3; ++b) {
        // Only the upper triangle b >= a is visited; kSym maps each entry to its packed slot.
        const auto h = static_cast<std::size_t>(kSym[a][b]);
        dd.h[h] = k * m[a] * m[b] - tt * q.h[h];
      }
    }
  }
  // delta = s / sqrt(q); sqrt(q) is |n|.
  sh.sd = s * inverseRoot(q, g.inverseNorm);
  return sh;
}

void trigonalCentreDerivatives(const TrigonalGeometry& g, TrigonalCentre& t) {
  const TrigonalShared sh = trigonalShared(g);
  const V3<double>* f = g.f;
  const double* beta = sh.beta;
  const Dual& dd = sh.dd;
  // 1 / |P - r_k| and the pair products (P - r_a).(P - r_b).
  Dual inv[3];
  for (int k = 0; k < 3; ++k) {
    const auto uk = static_cast<std::size_t>(k);
    // Here |f_k|^2 - D is |P - r_k|^2, and g.inverseLp[k] supplies the value, which is the one
    // behind the geometry's cosines.
    inv[uk] = inverseRoot(innerLinear(f[uk], f[uk], beta[uk], beta[uk]) - dd, g.inverseLp[uk]);
  }
  for (int k = 0; k < 3; ++k) {
    const int a = anglePair(3, k)[0], b = anglePair(3, k)[1];
    const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
    Dual c = (innerLinear(f[ua], f[ub], beta[ua], beta[ub]) - dd) * inv[ua] * inv[ub];
    // Only the value is replaced, with the clamped one; the gradient and Hessian stay as the
    // product formed them.
    c.v = g.cosine[k];
    t.cosine[k] = c;
  }
  // chi_k = atan(delta / |P - r_s|), s outside pair k.
  for (int k = 0; k < 3; ++k) {
    // This is the atom outside pair k, the same index the geometry stage used for g.tangent.
    const auto uo = static_cast<std::size_t>(2 - k);
    Dual x = sh.sd * inv[uo];
    x.v = g.tangent[k];
    t.tangent[k] = x;
  }
}

TrigonalFault trigonalCentreClosed(const V3<double>& ri, const V3<double> (&r)[3],
                                   double alphaCentre, const double (&alpha)[3],
                                   TrigonalCentre& t, int& slot) {
  // On a fault, t is left untouched.
  TrigonalGeometry g;
  const TrigonalFault fault = trigonalCentreGeometry(ri, r, alphaCentre, alpha, g, slot);
  if (fault != TrigonalFault::none) return fault;
  trigonalCentreDerivatives(g, t);
  return TrigonalFault::none;
}

TrigonalFault trigonalAnglesClosed(const V3<double>& ri, const V3<double> (&r)[3],
                                   double alphaCentre, const double (&alpha)[3], Dual (&phi)[3],
                                   Dual (&chi)[3], int& slot) {
  TrigonalCentre t;
  // On a fault, phi and chi are not written.
  const TrigonalFault f = trigonalCentreClosed(ri, r, alphaCentre, alpha, t, slot);
  if (f != TrigonalFault::none) return f;
  for (int k = 0; k < 3; ++k) {
    phi[k] = acos(t.cosine[k]);
    chi[k] = atan(t.tangent[k]);
  }
  return TrigonalFault::none;
}

void trigonalBendTerms(const TrigonalCentre& t, int k, double theta0, float kb, float kopb,
                       float six, TrigonalBendTerms& out, std::size_t lane) {
  const auto uk = static_cast<std::size_t>(k);
  // Out-of-plane: chi = atan(x).
  const Dual& x = t.tangent[uk];
  // These are the first and second derivatives of atan at x.v; at x.v = 0 they are 1 and 0, so px
  // = bx.d and qx = bx.dd.
  const double a1 = 1.0 / (1.0 + x.v * x.v);
  const double a2 = -2.0 * x.v * a1 * a1;
  // halfBend sees the plain double angle; its derivatives are carried to x by the chain rule in
  // the next line.
  const Jet bx = halfBend(kopb, std::atan(x.v), six);
  const double px = bx.d * a1, qx = bx.dd * a1 * a1 + bx.d * a2;
  // In-plane: phi = acos(c), the cosine already inside (-1, 1).
  const Dual& c = t.cosine[uk];
  // s2 stays positive because of the clamp in trigonalCentreGeometry. For example, c.v = 0 gives
  // sn = 1, d1 = -1 and d2 = 0.
  const double s2 = 1.0 - c.v * c.v;
  const double sn = std::sqrt(s2);
  const double d1 = -1.0 / sn, d2 = -c.v / (sn * s2);
  const Jet bc = halfBend(kb, std::acos(c.v) - theta0, six);
  const double pc = bc.d * d1, qc = bc.dd * d1 * d1 + bc.d * d2;

  // Only this lane of each array is written; the other lanes keep whatever they held.
  out.vx[lane] = bx.v;
  out.vc[lane] = bc.v;
  for (std::size_t m = 0; m < 3; ++m) {
    out.x[m][lane] = px * x.g[m];
    out.c[m][lane] = pc * c.g[m];
  }
  for (int a = 0; a < 3; ++a) {
    const auto ua = static_cast<std::size_t>(a);
    for (int b = a; b < 3; ++b) {
      const auto ub = static_cast<std::size_t>(b);
      const auto h = static_cast<std::size_t>(kSym[a][b]);
      // Slots 0 to 2 hold the gradient and 3 to 8 the packed Hessian.
      out.x[3 + h][lane] = px * x.h[h] + qx * x.g[ua] * x.g[ub];
      out.c[3 + h][lane] = pc * c.h[h] + qc * c.g[ua] * c.g[ub];
    }
  }
}

void addTrigonalBends(const TrigonalCentre& t, int k, double theta0, float kb, float kopb,
                      float six, Dual& e) {
  TrigonalBendTerms terms;
  // The terms go to lane 0 of a local buffer, and addTo adds them with the same summation order as
  // the lane kernels.
  trigonalBendTerms(t, k, theta0, kb, kopb, six, terms, 0);
  terms.addTo(0, e);
}

}  // namespace korvel::minimize
