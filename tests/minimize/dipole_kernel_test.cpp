// The dipole-pair kernels give, lane for lane and bit for bit, the values
// of the scalar closed form (scale * dipolePairClosed) that the atom step
// adds: for every kernel the processor runs, over runs of every length
// around the vector widths (padded as the atom step pads them), for each
// way the following dipole's atoms follow the moving atom, on random and
// degenerate partners (parallel, crossed, on one line, near and far).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "minimize/dipole_kernel.h"

namespace korvel::minimize {
namespace {

struct KernelGuard {
  DipoleKernel was = dipoleKernel();
  ~KernelGuard() { useDipoleKernel(was); }
};

TEST(DipoleKernel, LanesEqualTheScalarClosedForm) {
  KernelGuard guard;
  const double scale = 14.388 / 1.5;
  const V3<double> A{1.1, -0.3, 0.4};
  const double follow[][2] = {{0.0, 1.0}, {1.0, 0.0}, {1.0, 1.0}};
  // Partners (B, M) that single out a direction, then random ones.
  const std::vector<std::array<double, 6>> special = {
      {1.1, -0.3, 0.4, 0.0, 4.0, 0.0},   // parallel, side by side
      {2.2, -0.6, 0.8, 3.3, -0.9, 1.2},  // on one line
      {0.3, 1.1, 0.0, 0.0, 0.0, 2.5},    // crossed
      {-1.1, 0.3, -0.4, 0.2, 0.1, 0.3},  // antiparallel, close
  };
  int ran = 0;
  for (DipoleKernel k : {DipoleKernel::scalar, DipoleKernel::avx2, DipoleKernel::avx512}) {
    if (useDipoleKernel(k) != k) continue;  // not on this processor
    ++ran;
    std::mt19937 rng(31u + static_cast<unsigned>(k));
    std::uniform_real_distribution<double> u(-6.0, 6.0), mu(-1.0, 1.0);
    for (const auto& f : follow) {
      const FollowingDipole j = followingDipole(A, f[1] - f[0], 0.5 * (f[0] + f[1]));
      for (std::size_t n : {0u, 1u, 3u, 4u, 5u, 7u, 8u, 9u, 17u, 40u}) {
        const std::size_t room = (n + kDipoleLanes - 1) / kDipoleLanes * kDipoleLanes;
        std::vector<double> bx(room), by(room), bz(room), lb(room), mx(room), my(room),
            mz(room), c(room);
        for (std::size_t i = 0; i < n; ++i) {
          std::array<double, 6> p = i < special.size()
                                        ? special[i]
                                        : std::array<double, 6>{u(rng), u(rng), u(rng), u(rng),
                                                                u(rng), u(rng)};
          bx[i] = p[0], by[i] = p[1], bz[i] = p[2];
          mx[i] = p[3], my[i] = p[4], mz[i] = p[5];
          lb[i] = norm(V3<double>{p[0], p[1], p[2]});
          c[i] = mu(rng);
        }
        padDipoleRun(n, bx.data(), by.data(), bz.data(), lb.data(), mx.data(), my.data(),
                     mz.data(), c.data());
        std::vector<std::vector<double>> out(9, std::vector<double>(room + 1, -7.0));
        DipoleRun run;
        run.n = n;
        run.bx = bx.data(), run.by = by.data(), run.bz = bz.data(), run.lb = lb.data();
        run.mx = mx.data(), run.my = my.data(), run.mz = mz.data(), run.c = c.data();
        run.scale = scale;
        for (std::size_t e = 0; e < 9; ++e) run.out[e] = out[e].data();
        dipolePairsClosed(j, run);
        for (std::size_t i = 0; i < n; ++i) {
          const Dual e = scale * dipolePairClosed(j, {bx[i], by[i], bz[i]}, lb[i],
                                                  {mx[i], my[i], mz[i]}, c[i]);
          for (std::size_t l = 0; l < 3; ++l) {
            EXPECT_EQ(out[l][i], e.g[l]) << isaName(k) << " n " << n << " pair " << i;
          }
          for (std::size_t l = 0; l < 6; ++l) {
            EXPECT_EQ(out[3 + l][i], e.h[l]) << isaName(k) << " n " << n << " pair " << i;
          }
        }
        // Nothing written beyond the padded run.
        for (const auto& o : out) EXPECT_EQ(o[room], -7.0) << isaName(k) << " n " << n;
      }
    }
  }
  EXPECT_GE(ran, 1);
}

}  // namespace
}  // namespace korvel::minimize
