#include "forcefield/databases.h"

#include <vector>

#include "format/record.h"
#include "forcefield/keys.h"
#include "model/run_end.h"

namespace korvel {

void readAtomTypes(State& st) {
  InputFile in = InputFile::open(kAtomTypeFile);
  in.refuseCutLastRecord();
  readFree(in, {});  // title record
  Table<int32_t, kMaxTypes> indsp;
  for (int n = 1; n <= kMaxTypes; ++n) {
    read(in, "(4X,A2,24X,3F8.3,2X,I2)",
         {Ref(st.bdt.bsym(n)), Ref(st.parvdw.rvdwt(n)), Ref(st.parvdw.epst(n)),
          Ref(st.bdt.bmass(n)), Ref(indsp(n))});
  }
  auto& p = st.parasp;
  p.nsp1 = 0;
  p.nsp2 = 0;
  for (int t = 1; t <= kMaxTypes; ++t) {
    if (indsp(t) == 1) p.lsp1(++p.nsp1) = static_cast<int16_t>(t);
    if (indsp(t) == 2) p.lsp2(++p.nsp2) = static_cast<int16_t>(t);
  }
}

void readSpecialPairs(State& st) {
  auto& h = st.hbvdw;
  CountedFile file(kSpecialPairFile, kMaxSpecialPairs);
  h.nhb = file.count();
  for (int i = 1; i <= h.nhb; ++i) {
    int32_t t1 = 0, t2 = 0;
    read(file.in(), "(8X,I2,1X,I2,4X,2F8.3)", {Ref(t1), Ref(t2), Ref(h.epshb(i)), Ref(h.rvhb(i))});
    h.khb(i) = static_cast<int16_t>(pairKey(t1, t2));
  }
}

CountedFile::CountedFile(const std::string& path, int capacity, std::span<const Ref> extra)
    : in_(InputFile::open(path)) {
  in_.refuseCutLastRecord();
  int32_t n = 0;
  std::vector<Ref> items{Ref(n)};
  items.insert(items.end(), extra.begin(), extra.end());
  readFree(in_, items);
  if (n > capacity) {
    refuseCapacity(cardPlace(in_, in_.record()),
                   "the file announces " + std::to_string(n) + " records; the table holds " +
                       std::to_string(capacity));
  }
  // A count below zero is no count of records: the file is damaged, and
  // reading it as an empty table would lose its parameters without a word.
  if (n < 0) {
    throw RunEnd(kStatusReadError, "korvel: read error in " + cardPlace(in_, in_.record()) +
                                       ": the record count " + std::to_string(n) +
                                       " is below zero");
  }
  if (n != 0) readFree(in_, {});  // column headings
  count_ = n;
}

void zparam(State& st) { st.param = Param{}; }

}  // namespace korvel
