#include "stage1.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <tuple>

#include "format/files.h"
#include "format/run_files.h"
#include "forcefield/databases.h"
#include "forcefield/kbond.h"
#include "forcefield/komega.h"
#include "forcefield/ktheta.h"
#include "main/run.h"
#include "model/run_end.h"
#include "model/state.h"
#include "stages/stages.h"

namespace korvel::prep {

namespace fs = std::filesystem;

namespace {

// Runs f in directory dir and comes back, also when f throws.
template <class F>
void inDirectory(const fs::path& dir, F f) {
  const fs::path back = fs::current_path();
  fs::current_path(dir);
  try {
    f();
  } catch (...) {
    fs::current_path(back);
    throw;
  }
  fs::current_path(back);
}

template <class Keys>
int used(const Keys& keys) {
  int n = 0;
  for (int e = 1; e <= static_cast<int>(Keys::capacity); ++e)
    if (keys(e) != 0) ++n;
  return n;
}

// Integer of a fixed-width field of a listing line; 0 when blank.
int field(const std::string& line, std::size_t at, std::size_t width) {
  if (at >= line.size()) return 0;
  const std::string s = line.substr(at, width);
  try {
    return s.find_first_not_of(' ') == std::string::npos ? 0 : std::stoi(s);
  } catch (const std::exception&) {
    return 0;
  }
}

bool bonded(const State& st, int a, int b) {
  for (int m = 1; m <= st.atoms.nbound(a); ++m)
    if (st.atoms.ibound(a, m) == b) return true;
  return false;
}

}  // namespace

// The tables of the databases as korvel reads them, for the entries that
// a J card must keep.
struct DatabaseTables {
  State st;
};

namespace {
std::unique_ptr<DatabaseTables>& tables() {
  static std::unique_ptr<DatabaseTables> t;
  return t;
}
}  // namespace

Stage1::Stage1(const std::string& paramsDir) {
  tables() = std::make_unique<DatabaseTables>();
  State& st = tables()->st;
  keepDatabaseReadings(true);
  try {
    inDirectory(paramsDir, [&] {
      readAtomTypes(st);
      readSpecialPairs(st);
      int32_t numstr = 0, numcor = 0;
      readStretchFile(st, numstr);
      facts_.stretches = numstr;
      readCorrectionFile(st, numcor);
      readTorsionDatabase(st, kTorsionFile);
      readTorsionDatabase(st, kTorsion4File);
      readBendDatabase(st, kBendFile);
      readBendDatabase(st, kBend4File);
      readBendDatabase(st, kBend3File);
      readOutOfPlaneDatabase(st);
    });
  } catch (const RunEnd& e) {
    keepDatabaseReadings(false);
    throw std::runtime_error(std::string("the databases in ") + paramsDir + " cannot be read: " + e.what());
  }
  facts_.torsions = used(st.param.tor.key);
  facts_.torsions4 = used(st.param.tor4.key);
  facts_.bends = used(st.param.ben.key);
  facts_.bends4 = used(st.param.ben4.key);
  facts_.bends3 = used(st.param.ben3.key);
  facts_.outOfPlane = used(st.opb.iopb);
  for (int t = 1; t <= kMaxTypes; ++t) {
    facts_.symbol[t] = std::string(st.bdt.bsym(t).c, 2);
    while (!facts_.symbol[t].empty() && facts_.symbol[t].back() == ' ') facts_.symbol[t].pop_back();
    while (!facts_.symbol[t].empty() && facts_.symbol[t].front() == ' ') facts_.symbol[t].erase(0, 1);
  }
  for (int s = 1; s <= st.parasp.nsp1; ++s) facts_.typeClass[st.parasp.lsp1(s)] = 1;
  for (int s = 1; s <= st.parasp.nsp2; ++s) facts_.typeClass[st.parasp.lsp2(s)] = 2;
}

Stage1::~Stage1() {
  keepDatabaseReadings(false);
  tables().reset();
}

Stage1Report Stage1::run(const std::string& cards) const {
  Stage1Report report;
  auto st = std::make_unique<State>();
  clcom(*st);
  connectInMemory(*st, cards);
  try {
    int32_t link = 1;
    ce1(*st, link);
  } catch (const RunEnd& e) {
    report.stop = e.what()[0] != '\0' ? e.what() : "korvel ended the run in stage 1";
  } catch (const std::exception& e) {
    report.stop = std::string("korvel: internal error: ") + e.what();
  }

  const State& db = tables()->st;
  const auto& lines = st->units.out(16).lines();
  std::set<std::tuple<int, int, std::array<int, 4>, int>> seen;
  auto add = [&](Missing m) {
    if (seen.insert({static_cast<int>(m.kind), m.ring, m.types, m.j}).second) report.missing.push_back(m);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.find("ERROR") == std::string::npos) continue;
    const bool nextRing4 = i + 1 < lines.size() && !lines[i + 1].empty() && lines[i + 1][0] == '+' &&
                           lines[i + 1].find("FOR 4-MEMBERED RING") != std::string::npos;
    if (line.find("MUST BE READ IN") == std::string::npos) {
      report.errors.push_back(line.substr(line.find("ERROR")));
      continue;
    }
    Missing m;
    std::size_t p;
    if ((p = line.find("CONSTANTS FOR BOND TYPE")) != std::string::npos) {
      // I3,' - ',I2
      p += 23;
      m.kind = Missing::Kind::Stretch;
      m.types = {field(line, p, 3), field(line, p + 6, 2), 0, 0};
    } else if ((p = line.find("CONSTANTS FOR OUT-OF-PLANE TYPE  0")) != std::string::npos) {
      p += 34;
      m.kind = Missing::Kind::OutOfPlane;
      m.types = {field(line, p, 3), field(line, p + 3, 3), 0, 0};
      // "USED IN ANGLE NUMBER" and the angle's atoms on the next line.
      if (i + 1 < lines.size()) {
        const std::string& next = lines[i + 1];
        const std::size_t q = next.find("USED IN ANGLE NUMBER");
        if (q != std::string::npos) {
          const int ia = field(next, q + 20, 3), ib = field(next, q + 23, 3), ic = field(next, q + 26, 3);
          m.atoms = {ib, 0, ia, ic};
        }
      }
    } else if ((p = line.find("CONSTANTS FOR ANGLE")) != std::string::npos) {
      p += 19;
      if (line.compare(p + 9, 6, " (TYPE") == 0) {
        m.kind = Missing::Kind::Bend;
        m.atoms = {field(line, p, 3), field(line, p + 3, 3), field(line, p + 6, 3), 0};
        m.types = {field(line, p + 15, 3), field(line, p + 18, 3), field(line, p + 21, 3), 0};
        const std::size_t jp = line.find("ANGLE TYPE J =");
        if (jp != std::string::npos) m.j = field(line, jp + 14, 2);
        if (line.find("(4-MEMBERED RING)") != std::string::npos || nextRing4) m.ring = 4;
        else if (line.find("(3-MEMBERED RING)") != std::string::npos) m.ring = 3;
        else if (jp == std::string::npos && st->cyclc.icyc != 0 && bonded(*st, m.atoms[0], m.atoms[2]))
          m.ring = 3;  // korvel's test: the two ends bonded close a 3-membered ring
        // Keep the order of the key: the smaller end type first.
        if (m.types[0] > m.types[2]) {
          std::swap(m.types[0], m.types[2]);
          std::swap(m.atoms[0], m.atoms[2]);
        }
        if (m.j != 0) {
          const int32_t key = 10000 * m.types[0] + 100 * m.types[1] + m.types[2];
          auto entry = [&](const auto& t) {
            for (int e = 1; e <= static_cast<int>(decltype(t.key)::capacity); ++e)
              if (t.key(e) == key) {
                m.entryKb = t.kb(e);
                m.entryKsb = t.ksb(e);
                return;
              }
          };
          if (m.ring == 4) entry(db.param.ben4);
          else if (m.ring == 3) entry(db.param.ben3);
          else entry(db.param.ben);
        }
      } else {
        // 4I4,3X,'(TYPE ',4I3
        m.kind = Missing::Kind::Torsion;
        m.atoms = {field(line, p, 4), field(line, p + 4, 4), field(line, p + 8, 4), field(line, p + 12, 4)};
        m.types = {field(line, p + 25, 3), field(line, p + 28, 3), field(line, p + 31, 3), field(line, p + 34, 3)};
        if (nextRing4) m.ring = 4;
        // Normal order: read from the end whose inner type is smaller.
        if (m.types[1] > m.types[2] || (m.types[1] == m.types[2] && m.types[0] > m.types[3])) {
          std::reverse(m.types.begin(), m.types.end());
          std::reverse(m.atoms.begin(), m.atoms.end());
        }
      }
    } else {
      report.errors.push_back(line.substr(line.find("ERROR")));
      continue;
    }
    add(m);
  }
  return report;
}

}  // namespace korvel::prep
