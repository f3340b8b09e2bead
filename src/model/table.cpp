#include "model/table.h"

#include <string>

#include "model/run_end.h"

namespace korvel {

void tableBoundError(std::size_t capacity, long index) {
  throw RunEnd(kStatusCapacity, "korvel: table index " + std::to_string(index) + " outside 1.." +
                                    std::to_string(capacity));
}

}  // namespace korvel
