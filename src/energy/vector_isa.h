#pragma once
// The instruction sets the vector kernels are built for (each kernel file
// compiled with its own flags, the rest of the program for baseline
// x86-64) and the choice among them for this processor.
namespace korvel {

enum class VectorIsa { scalar, avx2, avx512 };

// Whether this processor runs code built for isa (avx2: AVX2 with FMA, the
// set the AVX2 files are compiled for; avx512: AVX-512F).
bool runsIsa(VectorIsa isa);

// The widest set this processor runs.
VectorIsa bestIsa();

// isa, or the widest set below it that this processor runs.
VectorIsa runnableIsa(VectorIsa isa);

const char* isaName(VectorIsa isa);

// The kernels one routine uses: those kernelsFor gives for the widest set
// this processor runs, until use() sets another set (tests and benchmarks
// compare them). Kernels is a function pointer or a struct of them.
template <class Kernels, Kernels (*kernelsFor)(VectorIsa)>
class KernelChoice {
 public:
  static VectorIsa kind() { return chosen().kind; }
  static const Kernels& kernels() { return chosen().kernels; }
  // Uses the kernels for isa, or for the widest set below it that this
  // processor runs; returns that set.
  static VectorIsa use(VectorIsa isa) {
    isa = runnableIsa(isa);
    chosen() = {isa, kernelsFor(isa)};
    return isa;
  }

 private:
  struct Chosen {
    VectorIsa kind;
    Kernels kernels;
  };
  static Chosen& chosen() {
    static Chosen c{bestIsa(), kernelsFor(bestIsa())};
    return c;
  }
};

}  // namespace korvel
