#include "model/run_end.h"

namespace korvel {

void refuseCapacity(const std::string& where, const std::string& what) {
  throw RunEnd(kStatusCapacity, "korvel: " + where + ": " + what);
}

}  // namespace korvel
