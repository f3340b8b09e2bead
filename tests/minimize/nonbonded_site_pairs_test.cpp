// One moving site's van der Waals pairs formed and added by the site-pair
// kernel (minimize/nonbonded_kernel.h) give exactly the sums of the pairs
// gathered into arrays, their radial terms formed by vdwPairTerms and
// added pair after pair by addScalarPairs, for every kernel the processor
// runs: runs of every length around the vector widths, partners that are
// earlier or later moving sites, coincident sites, and with the cut-off
// far pairs before and after the first pair met; the count of pairs met
// too.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "energy/vdw_kernel.h"
#include "minimize/nonbonded_kernel.h"
#include "minimize/pair_kernel.h"

namespace korvel::minimize {
namespace {

// The pairs gathered one by one as the atom step did before the kernel:
// those not taken left out, the rest through vdwPairTerms and
// addScalarPairs.
std::size_t gatheredSums(const SitePairs& q, double* g, double* h) {
  std::vector<double> r2, rv, eps, dx, dy, dz, beta;
  std::size_t met = 0;
  for (std::size_t i = 0; i < q.n; ++i) {
    const auto k = static_cast<std::size_t>(q.partner[i]);
    const int32_t ko = q.siteOf[k];
    const double d0 = q.p[0] - q.sx[k], d1 = q.p[1] - q.sy[k], d2 = q.p[2] - q.sz[k];
    const double r = d0 * d0 + d1 * d1 + d2 * d2;
    const bool earlier = ko >= 1 && ko <= q.site;
    const bool far = q.cut && met > 0 && r > 12.0;
    if (!earlier) ++met;
    if (earlier || r == 0.0 || far) continue;
    r2.push_back(r);
    rv.push_back(q.rv[i]);
    eps.push_back(q.eps[i]);
    dx.push_back(d0);
    dy.push_back(d1);
    dz.push_back(d2);
    beta.push_back(q.alpha - q.salpha[static_cast<std::size_t>(ko)]);
  }
  std::vector<double> s(r2.size()), t(r2.size());
  vdwPairTerms(r2.size(), r2.data(), rv.data(), eps.data(), s.data(), t.data());
  addScalarPairs(r2.size(), beta.data(), dx.data(), dy.data(), dz.data(), s.data(), t.data(), g,
                 h);
  return met;
}

struct KernelGuard {
  VdwKernel was = vdwKernel();
  ~KernelGuard() { useVdwKernel(was); }
};

TEST(NonbondedSitePairs, KernelSumsEqualThePairsGatheredAndAddedInOrder) {
  KernelGuard guard;
  constexpr int kAtoms = 320;
  int ran = 0;
  for (VdwKernel k : {VdwKernel::scalar, VdwKernel::avx2, VdwKernel::avx512}) {
    if (useVdwKernel(k) != k) continue;  // not on this processor
    ++ran;
    std::mt19937 rng(11u + static_cast<unsigned>(k));
    std::uniform_real_distribution<double> coord(-4.0, 4.0), unit(0.0, 1.0);
    // Sites of the atoms (index 0 unused); atom 7 sits on the moving site.
    std::vector<double> sx(kAtoms + 1), sy(kAtoms + 1), sz(kAtoms + 1);
    for (int a = 1; a <= kAtoms; ++a) {
      sx[a] = coord(rng), sy[a] = coord(rng), sz[a] = coord(rng);
    }
    const double p[3] = {0.3, -0.2, 0.1};
    sx[7] = p[0], sy[7] = p[1], sz[7] = p[2];
    // Moving sites 1..4 on atoms 2, 5, 9, 12 with their multiples of I.
    std::vector<int32_t> siteOf(kAtoms + 1, 0);
    siteOf[2] = 1, siteOf[5] = 2, siteOf[9] = 3, siteOf[12] = 4;
    const double salpha[] = {0.0, 1.0, 0.92, 1.0, 0.08};
    std::vector<double> site4(4 * (kAtoms + 1));
    for (int a = 1; a <= kAtoms; ++a) {
      const auto e = 4 * static_cast<std::size_t>(a);
      site4[e] = sx[a], site4[e + 1] = sy[a], site4[e + 2] = sz[a];
      site4[e + 3] = siteOf[a];
    }
    for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 13u, 16u, 17u, 23u, 24u, 25u, 40u, 300u}) {
      std::vector<int32_t> partner(n);
      std::vector<double> rv(n), eps(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Early entries often earlier sites, so that the first pair met
        // comes late in a vector; the coincident atom now and then.
        const int pick = static_cast<int>(rng() % 10u);
        partner[i] = pick == 0 ? 2 : pick == 1 ? 5 : pick == 2 ? 12 : pick == 3 && i % 5 == 4
                                                                           ? 7
                                                                           : 13 + static_cast<int>(rng() % (kAtoms - 13));
        rv[i] = 2.4 + 1.6 * unit(rng);
        eps[i] = 0.02 + 0.3 * unit(rng);
      }
      for (int32_t site : {0, 1, 2, 3}) {
        for (bool cut : {false, true}) {
          SitePairs q;
          q.n = n;
          q.partner = partner.data();
          q.rv = rv.data();
          q.eps = eps.data();
          q.siteOf = siteOf.data();
          q.salpha = salpha;
          q.sx = sx.data(), q.sy = sy.data(), q.sz = sz.data();
          q.site4 = site4.data();
          q.p[0] = p[0], q.p[1] = p[1], q.p[2] = p[2];
          q.alpha = salpha[site + 1];
          q.site = site;
          q.cut = cut;
          // Non-zero starting sums, as after earlier sites, and one +0.
          double ge[3] = {0.25, -1.5, 3.0}, he[6] = {1.0, -0.5, 0.125, 2.0, 0.0, -3.0};
          double g[3] = {0.25, -1.5, 3.0}, h[6] = {1.0, -0.5, 0.125, 2.0, 0.0, -3.0};
          const std::size_t mete = gatheredSums(q, ge, he);
          const std::size_t met = addSitePairs(q, g, h);
          EXPECT_EQ(met, mete) << vdwKernelName(k) << " n " << n;
          for (int m = 0; m < 3; ++m) {
            EXPECT_EQ(g[m], ge[m]) << vdwKernelName(k) << " n " << n << " site " << site
                                   << " cut " << cut << " g " << m;
          }
          for (int m = 0; m < 6; ++m) {
            EXPECT_EQ(h[m], he[m]) << vdwKernelName(k) << " n " << n << " site " << site
                                   << " cut " << cut << " h " << m;
          }
        }
      }
    }
  }
  EXPECT_GE(ran, 1);
}

}  // namespace
}  // namespace korvel::minimize
