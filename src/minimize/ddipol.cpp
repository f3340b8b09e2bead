// Bond-dipole derivatives of the moving atom.
//
// A dipole follows the moving atom when one of its atoms is the moving
// atom: its other atom stays put, or moves along when it is a carried
// terminal atom (the dipole then translates rigidly). Every pair of
// dipoles that xtotal counts and that has a following dipole is evaluated
// once on positions that are functions of the moving atom's coordinates;
// a pair of two following dipoles (possible when pairs sharing an atom
// count) is evaluated with both moving, so its Hessian includes the
// coupling between them.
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

void ddipol(State& st, int32_t /*carry*/, float fmu, int32_t nd) {
  const auto& d = st.dipl;
  const int m = st.derivr.iatm;
  const auto moving = [&](int j) { return d.idip1(j) == m || d.idip2(j) == m; };
  int treated = 0;
  for (int j = 1; j <= d.ndip && treated < nd; ++j) {
    if (!moving(j)) continue;
    ++treated;
    const auto a1 = position(st, d.idip1(j)), a2 = position(st, d.idip2(j));
    for (int k = 1; k <= d.ndip; ++k) {
      if (k == j) continue;
      if (d.ielec != 1 && sharesAtom(d, j, k)) continue;
      // A pair of two moving dipoles is taken once, from the first.
      if (moving(k) && k < j) continue;
      const auto b1 = position(st, d.idip1(k)), b2 = position(st, d.idip2(k));
      const auto mid = minimize::scaled(0.5, (a1 + a2) - b1 - b2);
      if (minimize::norm(mid).v == 0.0) continue;  // coincident midpoints: no direction
      const Dual e = minimize::dipolePair(a1, a2, b1, b2, d.mu(j), d.mu(k));
      minimize::accumulate(st, static_cast<double>(fmu) * e);
    }
  }
}

}  // namespace korvel
