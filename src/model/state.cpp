#include "model/state.h"

namespace korvel {

void clcom(State& st) {
  // Each block's members start at 0 / 0.0 / blank by construction, so a
  // freshly built block is the empty state.
  st.atoms = Atoms{};
  st.blank = Blank{};
  st.trans = Trans{};
  st.bdt = Bdt{};
  st.bnd = Bnd{};
  st.cyclc = Cyclc{};
  st.thet = Thet{};
  st.omeg = Omeg{};
  st.parvdw = Parvdw{};
  st.hbvdw = Hbvdw{};
  st.parasp = Parasp{};
  st.param = Param{};
  st.opb = Opb{};
  st.dipl = Dipl{};
  st.ddrive = Ddrive{};
  st.derivr = Derivr{};
  st.dran = Dran{};
  st.ddv = Ddv{};
  st.derivs = Derivs{};
}

std::string atomName(const State& st, int i) {
  const auto& a = st.atoms;
  std::string name;
  if (i >= 1 && i <= a.natoms) {
    const Word2 sym = a.atsym(a.itype(i));
    name.assign(sym.c, 2);
    while (!name.empty() && name.back() == ' ') name.pop_back();
  }
  return name + "(" + std::to_string(i) + ")";
}

}  // namespace korvel
