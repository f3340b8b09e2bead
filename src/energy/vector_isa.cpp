#include "energy/vector_isa.h"

namespace korvel {

bool runsIsa(VectorIsa isa) {
  __builtin_cpu_init();
  switch (isa) {
    case VectorIsa::scalar:
      return true;
    case VectorIsa::avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case VectorIsa::avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

VectorIsa bestIsa() {
  static const VectorIsa best = runnableIsa(VectorIsa::avx512);
  return best;
}

VectorIsa runnableIsa(VectorIsa isa) {
  if (isa == VectorIsa::avx512 && !runsIsa(isa)) isa = VectorIsa::avx2;
  if (isa == VectorIsa::avx2 && !runsIsa(isa)) isa = VectorIsa::scalar;
  return isa;
}

const char* isaName(VectorIsa isa) {
  switch (isa) {
    case VectorIsa::avx2:
      return "avx2";
    case VectorIsa::avx512:
      return "avx512f";
    case VectorIsa::scalar:
      break;
  }
  return "scalar";
}

}  // namespace korvel
