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

}  // namespace korvel
