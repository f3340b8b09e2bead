#include "model/table.h"

#include <string>

#include "model/run_end.h"

namespace korvel {

// Input is checked against the capacities where it is read, so an index
// that reaches this is a defect of the program, not of the deck.
void tableBoundError(std::size_t capacity, long index) {
  throw RunEnd(kStatusInternal, "korvel: internal error: table index " + std::to_string(index) +
                                    " outside 1.." + std::to_string(capacity));
}

}  // namespace korvel
