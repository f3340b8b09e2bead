// The per-pair contributions formed for a run of van der Waals pairs
// (minimize/pair_kernel.h), added in partner order, give exactly the sums
// of the pair-by-pair accumulation: for every van der Waals kernel the
// processor runs, over runs of every length around the vector widths and
// Jacobian multiples from the moving atom's (1), a relocated hydrogen's
// (hfact), a pair of two following sites (0, differences) and negatives;
// and so do the contributions added as they are formed, with placeholders
// for pairs not taken among them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "energy/vdw_kernel.h"
#include "minimize/pair_kernel.h"

namespace korvel::minimize {
namespace {

// The pair-by-pair accumulation for D = beta I: g += s D^T d and
// H += D^T (s I + t d d^T) D, as the atom step forms it term by term.
void addPairByPair(double beta, const double d[3], double s, double t, double g[3], double h[6]) {
  const double dd[3] = {d[0] * beta, d[1] * beta, d[2] * beta};
  g[0] += s * dd[0];
  g[1] += s * dd[1];
  g[2] += s * dd[2];
  const double sb = s * (beta * beta);
  h[0] += sb + t * dd[0] * dd[0];
  h[1] += t * dd[0] * dd[1];
  h[2] += t * dd[0] * dd[2];
  h[3] += sb + t * dd[1] * dd[1];
  h[4] += t * dd[1] * dd[2];
  h[5] += sb + t * dd[2] * dd[2];
}

struct KernelGuard {
  VdwKernel was = vdwKernel();
  ~KernelGuard() { useVdwKernel(was); }
};

TEST(NonbondedPairKernel, ContributionsAddedInOrderEqualThePairByPairSums) {
  KernelGuard guard;
  const double betas[] = {1.0, 0.92, 0.08, 0.0, -1.0, 1.0 - 0.92, 0.92 - 1.0, 0.5};
  int ran = 0;
  for (VdwKernel k : {VdwKernel::scalar, VdwKernel::avx2, VdwKernel::avx512}) {
    if (useVdwKernel(k) != k) continue;  // not on this processor
    ++ran;
    std::mt19937 rng(5u + static_cast<unsigned>(k));
    std::uniform_real_distribution<double> coord(-6.0, 6.0), unit(0.0, 1.0);
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 17u, 300u}) {
      std::vector<double> r2(n), rv(n), eps(n), dx(n), dy(n), dz(n), beta(n), s(n), t(n);
      for (std::size_t i = 0; i < n; ++i) {
        dx[i] = coord(rng);
        dy[i] = coord(rng);
        // Some pairs in a plane and some along an axis.
        dz[i] = i % 5 == 1 ? 0.0 : coord(rng);
        if (i % 7 == 3) dx[i] = dy[i] = 0.0;
        r2[i] = dx[i] * dx[i] + dy[i] * dy[i] + dz[i] * dz[i];
        if (r2[i] == 0.0) r2[i] = dz[i] = 1.5;
        rv[i] = 2.4 + 1.6 * unit(rng);
        eps[i] = 0.02 + 0.3 * unit(rng);
        beta[i] = betas[i % std::size(betas)];
      }
      vdwPairTerms(n, r2.data(), rv.data(), eps.data(), s.data(), t.data());

      std::vector<std::vector<double>> c(9, std::vector<double>(n + 1, -7.0));
      scalarPairContributions(n, beta.data(), dx.data(), dy.data(), dz.data(), s.data(),
                              t.data(), c[0].data(), c[1].data(), c[2].data(), c[3].data(),
                              c[4].data(), c[5].data(), c[6].data(), c[7].data(), c[8].data());
      // Non-zero starting sums, as after earlier sites.
      double ge[3] = {0.25, -1.5, 3.0}, he[6] = {1.0, -0.5, 0.125, 2.0, 0.0, -3.0};
      double g[3] = {0.25, -1.5, 3.0}, h[6] = {1.0, -0.5, 0.125, 2.0, 0.0, -3.0};
      for (std::size_t i = 0; i < n; ++i) {
        const double d[3] = {dx[i], dy[i], dz[i]};
        addPairByPair(beta[i], d, s[i], t[i], ge, he);
        for (int m = 0; m < 3; ++m) g[m] += c[static_cast<std::size_t>(m)][i];
        for (int m = 0; m < 6; ++m) h[m] += c[static_cast<std::size_t>(3 + m)][i];
      }
      for (int m = 0; m < 3; ++m) EXPECT_EQ(g[m], ge[m]) << vdwKernelName(k) << " n " << n;
      for (int m = 0; m < 6; ++m) EXPECT_EQ(h[m], he[m]) << vdwKernelName(k) << " n " << n;

      // Added as formed, with a placeholder (beta = 0, d = 0, r2 = 1) after
      // every third pair: the same sums.
      std::vector<double> pr2, prv, peps, pdx, pdy, pdz, pbeta;
      for (std::size_t i = 0; i < n; ++i) {
        for (bool hole : {false, true}) {
          if (hole && i % 3 != 2) continue;
          pr2.push_back(hole ? 1.0 : r2[i]);
          prv.push_back(rv[i]);
          peps.push_back(eps[i]);
          pdx.push_back(hole ? 0.0 : dx[i]);
          pdy.push_back(hole ? 0.0 : dy[i]);
          pdz.push_back(hole ? 0.0 : dz[i]);
          pbeta.push_back(hole ? 0.0 : beta[i]);
        }
      }
      const std::size_t np = pr2.size();
      std::vector<double> ps(np), pt(np);
      vdwPairTerms(np, pr2.data(), prv.data(), peps.data(), ps.data(), pt.data());
      double gf[3] = {0.25, -1.5, 3.0}, hf[6] = {1.0, -0.5, 0.125, 2.0, 0.0, -3.0};
      addScalarPairs(np, pbeta.data(), pdx.data(), pdy.data(), pdz.data(), ps.data(), pt.data(),
                     gf, hf);
      for (int m = 0; m < 3; ++m) EXPECT_EQ(gf[m], ge[m]) << vdwKernelName(k) << " n " << n;
      for (int m = 0; m < 6; ++m) EXPECT_EQ(hf[m], he[m]) << vdwKernelName(k) << " n " << n;
      // Nothing written beyond the run.
      for (const auto& ck : c) EXPECT_EQ(ck[n], -7.0) << vdwKernelName(k) << " n " << n;
    }
  }
  EXPECT_GE(ran, 1);
}

}  // namespace
}  // namespace korvel::minimize
