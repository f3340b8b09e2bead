#include "forcefield/assign.h"

#include "format/run_files.h"

namespace korvel {

bool cardTypesValid(State& st, int32_t iout, std::initializer_list<int32_t> types,
                    int32_t& init) {
  for (int32_t t : types) {
    if (t < 1 || t > kMaxTypes) {
      write(st.units.out(iout),
            "(1H0,'* * * * * ERROR - ATOM TYPE NUMBERS ARE 1 TO 99, ',  'ABOVE CARD IS SKIPPED')");
      init = 1;
      return false;
    }
  }
  return true;
}

void writeMissing(State& st, int32_t iout, std::string_view format,
                  std::initializer_list<Val> values) {
  write(st.units.out(iout), format, values);
  write(st.units.out(kErrorUnit), format, values);
}

}  // namespace korvel
