// The scalar torsion-cosine kernels (the closed forms themselves), the
// choice of kernel, and the batch a step gathers its torsions in.
#include "minimize/torsion_kernel.h"

#include <cmath>

#include "energy/formulas.h"
#include "minimize/torsion_cosine.h"

namespace korvel::minimize {

namespace {

// Atom k's position in torsion i of the run.
V3<double> atomOf(const TorsionRun& run, std::size_t i, int k) {
  return {run.r[3 * k][i], run.r[3 * k + 1][i], run.r[3 * k + 2][i]};
}

void store(const TorsionRun& run, std::size_t i, bool defined, const Dual& c) {
  run.defined[i] = defined ? 1 : 0;
  run.c[0][i] = c.v;
  for (std::size_t m = 0; m < 3; ++m) run.c[1 + m][i] = c.g[m];
  for (std::size_t j = 0; j < 6; ++j) run.c[4 + j][i] = c.h[j];
  const Dual e = torsionEnergy(c, run.v[0][i], run.v[1][i], run.v[2][i]);
  for (std::size_t m = 0; m < 3; ++m) run.e[m][i] = e.g[m];
  for (std::size_t j = 0; j < 6; ++j) run.e[3 + j][i] = e.h[j];
}

void closedScalar(const TorsionRun& run) {
  for (std::size_t i = 0; i < run.n; ++i) {
    const V3<double> r[4] = {atomOf(run, i, 0), atomOf(run, i, 1), atomOf(run, i, 2),
                             atomOf(run, i, 3)};
    // The factors back to who follows: fb is b's, the others are
    // differences from it.
    const double fb = run.f[0][i];
    const bool follows[4] = {run.f[1][i] + fb != 0.0, fb != 0.0, run.f[2][i] + fb != 0.0,
                             run.f[3][i] + fb != 0.0};
    Dual c;
    store(run, i, torsionCosineClosed(r, follows, c), c);
  }
}

void endScalar(const TorsionRun& run) {
  for (std::size_t i = 0; i < run.n; ++i) {
    const V3<double> r[4] = {atomOf(run, i, 0), atomOf(run, i, 1), atomOf(run, i, 2),
                             atomOf(run, i, 3)};
    Dual c;
    store(run, i, torsionCosineEnd(r, c), c);
  }
}

void bothScalar(const TorsionRun& end, const TorsionRun& closed) {
  endScalar(end);
  closedScalar(closed);
}

using Kernel = void (*)(const TorsionRun&);
using PairKernel = void (*)(const TorsionRun&, const TorsionRun&);

struct Kernels {
  Kernel closed, end;
  PairKernel both;
};

Kernels kernelsOf(TorsionKernel k) {
  switch (k) {
    case TorsionKernel::avx2:
      return {detail::torsionCosinesClosedAvx2, detail::torsionCosinesEndAvx2,
              detail::torsionCosinesBothAvx2};
    case TorsionKernel::avx512:
      return {detail::torsionCosinesClosedAvx512, detail::torsionCosinesEndAvx512,
              detail::torsionCosinesBothAvx512};
    case TorsionKernel::scalar:
      break;
  }
  return {closedScalar, endScalar, bothScalar};
}

using Choice = KernelChoice<Kernels, kernelsOf>;

}  // namespace

Dual torsionEnergy(const Dual& cw, double v1, double v2, double v3) {
  double x = cw.v;
  if (std::fabs(x) > kTorsionCosLimit) x = x > 0.0 ? kTorsionCosLimit : -kTorsionCosLimit;
  const Jet e = torsionOfCosine(v1, v2, v3, Jet::variable(x));
  return chain(cw, e.v, e.d, e.dd);
}

TorsionKernel bestTorsionKernel() { return bestIsa(); }

TorsionKernel torsionKernel() { return Choice::kind(); }

TorsionKernel useTorsionKernel(TorsionKernel k) { return Choice::use(k); }

const char* torsionKernelName(TorsionKernel k) { return isaName(k); }

void torsionCosinesClosed(const TorsionRun& run) { Choice::kernels().closed(run); }

void torsionCosinesEnd(const TorsionRun& run) { Choice::kernels().end(run); }

void torsionCosinesBoth(const TorsionRun& end, const TorsionRun& closed) {
  Choice::kernels().both(end, closed);
}

void TorsionBatch::grow() {
  // A multiple of eight, the widest vector: the padding of evaluate().
  const std::size_t from = cap_;
  cap_ = cap_ == 0 ? 32 : 2 * cap_;
  for (auto& v : r_) v.resize(cap_);
  for (auto& v : f_) v.resize(cap_);
  for (auto& v : v_) v.resize(cap_);
  for (auto& v : c_) v.resize(cap_);
  for (auto& v : e_) v.resize(cap_);
  defined_.resize(cap_);
  // The new places hold a harmless torsion until one is added there; after
  // that each keeps the inputs of the last torsion added there, which are
  // finite too, so the lanes past the end of a batch need no padding.
  for (std::size_t i = from; i < cap_; ++i) {
    for (std::size_t j = 0; j < 12; ++j) r_[j][i] = kTorsionPad[j];
  }
  run_ = TorsionRun{};
  for (std::size_t j = 0; j < 12; ++j) run_.r[j] = r_[j].data();
  for (std::size_t j = 0; j < 4; ++j) run_.f[j] = f_[j].data();
  for (std::size_t j = 0; j < 3; ++j) run_.v[j] = v_[j].data();
  for (std::size_t j = 0; j < 10; ++j) run_.c[j] = c_[j].data();
  for (std::size_t j = 0; j < 9; ++j) energy_[j] = run_.e[j] = e_[j].data();
  run_.defined = defined_.data();
}

void TorsionBatch::evaluate() {
  evaluateWith({v_[0].data(), v_[1].data(), v_[2].data()},
               {f_[0].data(), f_[1].data(), f_[2].data(), f_[3].data()});
}

const TorsionRun& TorsionBatch::runWith(const double* const (&v)[3],
                                        const double* const (&f)[4]) {
  // Set in place: a copy of the whole run at every step costs more than
  // the few fields that change.
  run_.n = n_;
  run_.padded = (n_ + 7) / 8 * 8;
  for (std::size_t j = 0; j < 3; ++j) run_.v[j] = v[j];
  for (std::size_t j = 0; j < 4; ++j) run_.f[j] = f[j];
  return run_;
}

void TorsionBatch::evaluateWith(const double* const (&v)[3], const double* const (&f)[4]) {
  if (n_ == 0) return;
  const TorsionRun& run = runWith(v, f);
  if (end_) {
    torsionCosinesEnd(run);
  } else {
    torsionCosinesClosed(run);
  }
}

void evaluateBoth(TorsionBatch& end, TorsionBatch& closed) {
  evaluateBothWith(end, {end.v_[0].data(), end.v_[1].data(), end.v_[2].data()}, closed,
                   {closed.v_[0].data(), closed.v_[1].data(), closed.v_[2].data()},
                   {closed.f_[0].data(), closed.f_[1].data(), closed.f_[2].data(),
                    closed.f_[3].data()});
}

void evaluateBothWith(TorsionBatch& end, const double* const (&vEnd)[3], TorsionBatch& closed,
                      const double* const (&vClosed)[3], const double* const (&f)[4]) {
  // One batch alone goes the single way.
  if (closed.n_ == 0) {
    end.evaluateWith(vEnd, f);
    return;
  }
  if (end.n_ == 0) {
    closed.evaluateWith(vClosed, f);
    return;
  }
  torsionCosinesBoth(end.runWith(vEnd, f), closed.runWith(vClosed, f));
}

}  // namespace korvel::minimize
