#include "structure/packing.h"

#include <string>

#include "model/run_end.h"
#include "model/state.h"

namespace korvel {

int32_t ipack(int32_t a, int32_t b, int32_t c, int32_t d) {
  for (int32_t n : {a, b, c, d}) {
    if (n < 0 || n > kMaxCodeAtom) {
      refuseCapacity("molecule", "atom " + std::to_string(n) + " in the atom tuple " +
                                     std::to_string(a) + "-" + std::to_string(b) + "-" +
                                     std::to_string(c) + "-" + std::to_string(d) +
                                     ": angle and torsion codes hold atom numbers 0 to " +
                                     std::to_string(kMaxCodeAtom) + " only");
    }
  }
  return kCodeBase3 * a + kCodeBase2 * b + kCodeBase * c + d;
}

void unpack(int32_t code, int32_t& a, int32_t& b, int32_t& c, int32_t& d) {
  a = code / kCodeBase3;
  b = code / kCodeBase2 - kCodeBase * a;
  c = code / kCodeBase - kCodeBase * (code / kCodeBase2);
  d = code % kCodeBase;
}

}  // namespace korvel
