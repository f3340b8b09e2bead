// Bond-dipole derivatives of the moving atom.
//
// A dipole follows the moving atom when one of its atoms does (the moving
// atom, a carried terminal atom, a symmetry image of either); a carried
// pair translates the dipole rigidly. Every pair of dipoles that xtotal
// counts and that has a following dipole is evaluated once on positions
// that are functions of the moving atom's displacement; a pair of two
// following dipoles is evaluated with both moving, so its Hessian
// includes the coupling between them.
#include "minimize/local.h"
#include "minimize/minimize.h"

namespace korvel {

using minimize::Dual;
using minimize::position;

namespace {

bool sharesAtom(const Dipl& d, int j, int k) {
  return d.idip1(j) == d.idip1(k) || d.idip1(j) == d.idip2(k) || d.idip2(j) == d.idip1(k) ||
         d.idip2(j) == d.idip2(k);
}

}  // namespace

// nd, the number of dipoles at the moving atom, tells the caller whether
// to call; all dipoles are walked, since images of the moving atom have
// dipoles of their own.
void ddipol(State& st, int32_t /*carry*/, float fmu, int32_t /*nd*/) {
  const auto& d = st.dipl;
  const auto moving = [&](int j) {
    return minimize::follows(st, d.idip1(j)) || minimize::follows(st, d.idip2(j));
  };
  for (int j = 1; j <= d.ndip; ++j) {
    if (!moving(j)) continue;
    const auto a1 = position(st, d.idip1(j)), a2 = position(st, d.idip2(j));
    for (int k = 1; k <= d.ndip; ++k) {
      if (k == j) continue;
      if (d.ielec != 1 && sharesAtom(d, j, k)) continue;
      // A pair of two moving dipoles is taken once, from the first.
      if (moving(k) && k < j) continue;
      const auto b1 = position(st, d.idip1(k)), b2 = position(st, d.idip2(k));
      const auto mid = scaled(0.5, (a1 + a2) - b1 - b2);
      if (norm(mid).v == 0.0) continue;  // coincident midpoints: no direction
      const Dual e = dipolePair(a1, a2, b1, b2, d.mu(j), d.mu(k));
      minimize::accumulate(st, static_cast<double>(fmu) * e);
    }
  }
}

}  // namespace korvel
