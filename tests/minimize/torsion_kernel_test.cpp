// The torsion-cosine kernels: every kernel the processor runs gives the
// bits of the scalar closed forms (torsionCosineClosed, torsionCosineEnd)
// and of the torsion's energy chained to them (torsionEnergy, with zero
// and non-zero constants) for runs of every length around the vector widths, in place and
// through padded copies, over random geometries, every follow pattern,
// and atoms on a line (the torsion not defined); and the step's batch.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "minimize/torsion_cosine.h"
#include "minimize/torsion_kernel.h"

namespace korvel::minimize {
namespace {

// Puts back the kernel in use when the test ends.
struct KernelGuard {
  TorsionKernel was = torsionKernel();
  ~KernelGuard() { useTorsionKernel(was); }
};

struct Torsion {
  V3<double> r[4];
  bool follows[4];
  double v[3] = {0.0, 0.0, 0.0};  // v1, v2, v3
};

// n torsions: general geometries, near-eclipsed and near-anti ones, and
// every seventh one with three atoms on a line (a on the b-c axis, or d
// on it, so that one normal has zero length); follow patterns in turn.
std::vector<Torsion> randomTorsions(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.5, 1.5);
  std::vector<Torsion> out;
  for (std::size_t i = 0; i < n; ++i) {
    Torsion t;
    for (auto& p : t.r) p = {u(rng), u(rng), u(rng)};
    if (i % 5 == 3) t.r[3] = t.r[0] + V3<double>{1e-9, 0.0, 0.0};  // near-eclipsed
    if (i % 7 == 5) {
      const V3<double> bc = t.r[2] - t.r[1];
      t.r[i % 2 == 0 ? 0 : 3] = t.r[1] + scaled(i % 2 == 0 ? -0.5 : 2.0, bc);
    }
    const unsigned mask = static_cast<unsigned>(i + seed) % 16u;
    for (unsigned k = 0; k < 4; ++k) t.follows[k] = (mask >> k & 1u) != 0;
    // Constants as the minimizer holds them (floats), each zero in turn.
    for (unsigned k = 0; k < 3; ++k) {
      t.v[k] = (i + k) % 4 == 0 ? 0.0 : static_cast<double>(static_cast<float>(u(rng)));
    }
    out.push_back(t);
  }
  return out;
}

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

void expectSameBits(const Dual& got, const Dual& want) {
  EXPECT_EQ(bits(got.v), bits(want.v));
  for (std::size_t m = 0; m < 3; ++m) EXPECT_EQ(bits(got.g[m]), bits(want.g[m])) << "g" << m;
  for (std::size_t j = 0; j < 6; ++j) EXPECT_EQ(bits(got.h[j]), bits(want.h[j])) << "h" << j;
}

// A run over the torsions in plain arrays, with `pad` spare torsions past
// the end (run.padded = n + pad).
struct Arrays {
  std::vector<double> r[12], f[4], v[3], c[10], e[9];
  std::vector<unsigned char> defined;
  TorsionRun run;

  Arrays(const std::vector<Torsion>& ts, std::size_t pad) {
    const std::size_t n = ts.size(), m = n + pad;
    for (auto& x : r) x.assign(m, 0.5);
    for (auto& x : f) x.assign(m, 0.0);
    for (auto& x : v) x.assign(m, 0.0);
    for (auto& x : c) x.assign(m + 1, -7.0);
    for (auto& x : e) x.assign(m + 1, -7.0);
    defined.assign(m + 1, 9);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t k = 0; k < 4; ++k) {
        r[3 * k][i] = ts[i].r[k].x;
        r[3 * k + 1][i] = ts[i].r[k].y;
        r[3 * k + 2][i] = ts[i].r[k].z;
      }
      const bool* fl = ts[i].follows;
      const double fb = fl[1] ? 1.0 : 0.0;
      f[0][i] = fb;
      f[1][i] = (fl[0] ? 1.0 : 0.0) - fb;
      f[2][i] = (fl[2] ? 1.0 : 0.0) - fb;
      f[3][i] = (fl[3] ? 1.0 : 0.0) - fb;
      for (std::size_t k = 0; k < 3; ++k) v[k][i] = ts[i].v[k];
    }
    run.n = n;
    run.padded = m;
    for (int j = 0; j < 12; ++j) run.r[j] = r[j].data();
    for (int j = 0; j < 4; ++j) run.f[j] = f[j].data();
    for (int j = 0; j < 3; ++j) run.v[j] = v[j].data();
    for (int j = 0; j < 10; ++j) run.c[j] = c[j].data();
    for (int j = 0; j < 9; ++j) run.e[j] = e[j].data();
    run.defined = defined.data();
  }

  Dual energy(std::size_t i) const {
    Dual d;
    for (std::size_t m = 0; m < 3; ++m) d.g[m] = e[m][i];
    for (std::size_t j = 0; j < 6; ++j) d.h[j] = e[3 + j][i];
    return d;
  }

  bool result(std::size_t i, Dual& d) const {
    d.v = c[0][i];
    for (std::size_t m = 0; m < 3; ++m) d.g[m] = c[1 + m][i];
    for (std::size_t j = 0; j < 6; ++j) d.h[j] = c[4 + j][i];
    return defined[i] != 0;
  }
};

TEST(TorsionKernel, EveryKernelGivesTheBitsOfTheScalarClosedForms) {
  KernelGuard guard;
  int ran = 0;
  for (TorsionKernel k : {TorsionKernel::scalar, TorsionKernel::avx2, TorsionKernel::avx512}) {
    if (useTorsionKernel(k) != k) continue;  // not on this processor
    ++ran;
    for (std::size_t n = 0; n <= 17; ++n) {
      const auto ts = randomTorsions(n, 11u + static_cast<unsigned>(n));
      // In place over whole vectors (padded to eight) and through padded
      // copies of the last partial vector (no spare torsions).
      for (std::size_t pad : {(8 - n % 8) % 8, std::size_t{0}}) {
        for (bool end : {false, true}) {
          SCOPED_TRACE(::testing::Message() << torsionKernelName(k) << " n " << n << " pad "
                                            << pad << (end ? " end" : " closed"));
          Arrays a(ts, pad);
          if (end) {
            torsionCosinesEnd(a.run);
          } else {
            torsionCosinesClosed(a.run);
          }
          for (std::size_t i = 0; i < n; ++i) {
            Dual want, got;
            const bool defined = end ? torsionCosineEnd(ts[i].r, want)
                                     : torsionCosineClosed(ts[i].r, ts[i].follows, want);
            ASSERT_EQ(a.result(i, got), defined) << "torsion " << i;
            if (!defined) continue;
            expectSameBits(got, want);
            Dual e = torsionEnergy(want, ts[i].v[0], ts[i].v[1], ts[i].v[2]);
            e.v = 0.0;  // the kernels leave the value out
            expectSameBits(a.energy(i), e);
          }
          // Nothing past the run's outputs is written.
          EXPECT_EQ(a.c[0][n + pad], -7.0);
          EXPECT_EQ(a.e[8][n + pad], -7.0);
          EXPECT_EQ(a.defined[n + pad], 9);
        }
      }
    }
  }
  EXPECT_GE(ran, 1);
}

// The End run and the general run formed in one pass give each run the
// bits that the single-run kernels give it, for every pair of lengths
// around the vector widths (either run empty, shorter or longer than the
// other), with spare torsions past the ends and without them.
TEST(TorsionKernel, BothRunsInOnePassGiveTheBitsOfEachRunAlone) {
  KernelGuard guard;
  for (TorsionKernel k : {TorsionKernel::scalar, TorsionKernel::avx2, TorsionKernel::avx512}) {
    if (useTorsionKernel(k) != k) continue;
    for (std::size_t ne : {0, 1, 4, 8, 9, 17}) {
      for (std::size_t nc : {0, 3, 8, 12, 16, 19}) {
        const auto te = randomTorsions(ne, 31u + static_cast<unsigned>(ne));
        const auto tc = randomTorsions(nc, 57u + static_cast<unsigned>(nc));
        for (bool padded : {true, false}) {
          SCOPED_TRACE(::testing::Message() << torsionKernelName(k) << " end " << ne
                                            << " closed " << nc << (padded ? " padded" : ""));
          Arrays e(te, padded ? (8 - ne % 8) % 8 : 0), c(tc, padded ? (8 - nc % 8) % 8 : 0);
          Arrays eAlone(te, 0), cAlone(tc, 0);
          torsionCosinesBoth(e.run, c.run);
          torsionCosinesEnd(eAlone.run);
          torsionCosinesClosed(cAlone.run);
          const auto same = [](const Arrays& got, const Arrays& want, std::size_t n) {
            for (std::size_t i = 0; i < n; ++i) {
              Dual g, w;
              ASSERT_EQ(got.result(i, g), want.result(i, w)) << "torsion " << i;
              if (!want.result(i, w)) continue;
              expectSameBits(g, w);
              expectSameBits(got.energy(i), want.energy(i));
            }
            // Nothing past the run's outputs is written.
            EXPECT_EQ(got.c[0][got.run.padded], -7.0);
            EXPECT_EQ(got.e[8][got.run.padded], -7.0);
            EXPECT_EQ(got.defined[got.run.padded], 9);
          };
          same(e, eAlone, ne);
          same(c, cAlone, nc);
        }
      }
    }
  }
}

TEST(TorsionKernel, AtomsOnALineLeaveTheTorsionUndefinedInEveryLane) {
  KernelGuard guard;
  // Lane by lane: a on the b-c axis, d on it, both, and a sound torsion.
  const V3<double> b{0.0, 0.0, 0.0}, c{1.5, 0.0, 0.0};
  const V3<double> off{-0.5, 1.0, 0.0}, dOff{2.0, 0.0, 1.0};
  const V3<double> onAxis{-0.7, 0.0, 0.0}, dAxis{3.0, 0.0, 0.0};
  std::vector<Torsion> ts = {{{onAxis, b, c, dOff}, {true, false, false, false}},
                             {{off, b, c, dAxis}, {false, true, true, false}},
                             {{onAxis, b, c, dAxis}, {true, false, false, true}},
                             {{off, b, c, dOff}, {true, false, false, false}}};
  for (TorsionKernel k : {TorsionKernel::scalar, TorsionKernel::avx2, TorsionKernel::avx512}) {
    if (useTorsionKernel(k) != k) continue;
    for (bool end : {false, true}) {
      Arrays a(ts, 4);
      end ? torsionCosinesEnd(a.run) : torsionCosinesClosed(a.run);
      Dual d;
      EXPECT_FALSE(a.result(0, d));
      EXPECT_FALSE(a.result(1, d));
      EXPECT_FALSE(a.result(2, d));
      EXPECT_TRUE(a.result(3, d)) << torsionKernelName(k);
    }
  }
}

TEST(TorsionKernel, BatchKeepsEachTorsionsPlaceAcrossSteps) {
  KernelGuard guard;
  const auto ts = randomTorsions(40, 5u);
  TorsionBatch closed(false), end(true);
  for (int step = 0; step < 2; ++step) {  // the second reuses the storage
    closed.clear();
    end.clear();
    const std::size_t n = step == 0 ? 40 : 9;
    for (std::size_t i = 0; i < n; ++i) {
      const double* v = ts[i].v;
      EXPECT_EQ(closed.add(ts[i].r, ts[i].follows, v[0], v[1], v[2]), i);
      EXPECT_EQ(end.add(ts[i].r, ts[i].follows, v[0], v[1], v[2]), i);
    }
    // The first step forms each batch alone, the second both in one pass.
    if (step == 0) {
      closed.evaluate();
      end.evaluate();
    } else {
      evaluateBoth(end, closed);
    }
    // The energy terms as the batch holds them, with the value left 0.
    const auto energyOf = [](const TorsionBatch& batch, std::size_t i) {
      Dual e;
      for (std::size_t m = 0; m < 3; ++m) e.g[m] = batch.energies()[m][i];
      for (std::size_t j = 0; j < 6; ++j) e.h[j] = batch.energies()[3 + j][i];
      return e;
    };
    // Torsion i of a batch against its scalar cosine (defined or not).
    const auto check = [&](const TorsionBatch& batch, std::size_t i, bool defined,
                           const Dual& want) {
      Dual got;
      ASSERT_EQ(batch.result(i, got), defined);
      ASSERT_EQ(batch.defined(i), defined);
      if (!defined) return;
      expectSameBits(got, want);
      const double* v = ts[i].v;
      Dual wantE = torsionEnergy(want, v[0], v[1], v[2]);
      wantE.v = 0.0;
      expectSameBits(energyOf(batch, i), wantE);
    };
    for (std::size_t i = 0; i < n; ++i) {
      Dual want;
      const bool closedDefined = torsionCosineClosed(ts[i].r, ts[i].follows, want);
      check(closed, i, closedDefined, want);
      const bool endDefined = torsionCosineEnd(ts[i].r, want);
      check(end, i, endDefined, want);
    }
  }
}

}  // namespace
}  // namespace korvel::minimize
