#include "results/listing.h"

#include "common/text.h"
#include "energy/term_registry.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel::tools {

namespace {

std::string field(const std::string& line, std::size_t from, std::size_t width) {
  if (from >= line.size()) return "";
  return line.substr(from, width);
}

// A numeric field of the listing; asterisks (a value too wide for its
// field) and anything else unreadable give NaN.
double number(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nan("");
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  return (end != nullptr && *end == '\0') ? v : std::nan("");
}

int integer(const std::string& text) {
  const std::string t = trim(text);
  if (t.empty()) return 0;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  return (end != nullptr && *end == '\0') ? static_cast<int>(v) : 0;
}

bool contains(const std::string& line, const char* what) {
  return line.find(what) != std::string::npos;
}

// Every list of atom numbers the listing prints is comma-separated I4.
std::vector<int> atomList(const std::string& text) {
  std::vector<int> out;
  std::string item;
  std::istringstream in(text);
  while (std::getline(in, item, ',')) {
    if (!trim(item).empty()) out.push_back(integer(item));
  }
  return out;
}

// The columns (0-based, with the carriage control in column 0) of the
// atom lines of the listing, one definition for every table read here.
// Coordinate lines, initial and final:
//   (1H ,9X,A2,'(',I2,')',3F12.5,3X,'(',I2,') ',3(I4,','),I4)
// (the initial table stops after the type); bond table lines:
//   (1H ,9X,A2,'(',I2,')',...) followed by the bonded atoms, I4 and commas.
namespace col {
struct Field {
  std::size_t at, width;
};
inline constexpr Field kSymbol{10, 2};
inline constexpr std::size_t kOpen = 12, kClose = 15;       // "(" and ")" around the atom number
inline constexpr std::size_t kBondTable = 16;               // bonded atoms of a bond-table line
inline constexpr Field kX{16, 12}, kY{28, 12}, kZ{40, 12};
inline constexpr std::size_t kTypeOpen = 55, kTypeClose = 58;  // "(" and ")" around the type
inline constexpr Field kType{56, 2};
inline constexpr std::size_t kBonded = 59;                  // bonded atoms of a final coordinate line
}  // namespace col

std::string field(const std::string& line, col::Field f) { return field(line, f.at, f.width); }

bool isAtomLine(const std::string& line) {
  return line.size() > col::kClose && line[0] == ' ' && line[col::kOpen] == '(' && line[col::kClose] == ')';
}

bool isCoordinateLine(const std::string& line) {
  return isAtomLine(line) && line.size() > col::kTypeClose && line[col::kTypeOpen] == '(' &&
         line[col::kTypeClose] == ')';
}

ListedAtom coordinateLine(const std::string& line) {
  ListedAtom a;
  a.symbol = trim(field(line, col::kSymbol));
  a.x = number(field(line, col::kX));
  a.y = number(field(line, col::kY));
  a.z = number(field(line, col::kZ));
  a.type = integer(field(line, col::kType));
  if (line.size() > col::kBonded) a.bonded = atomList(line.substr(col::kBonded));
  return a;
}

// "FIXED 0  a- b- c- d = angle DEG", the atoms in I2 fields.
DrivenAngle fixedLine(const std::string& line) {
  DrivenAngle d;
  const auto at = line.find("FIXED 0 ");
  const std::size_t p = at + 8;
  for (std::size_t k = 0; k < 4; ++k) d.atoms[k] = integer(field(line, p + 3 * k, 2));
  const auto eq = line.find('=', p);
  const auto deg = line.find("DEG", p);
  d.angle = (eq == std::string::npos || deg == std::string::npos)
                ? std::nan("")
                : number(line.substr(eq + 1, deg - eq - 1));
  return d;
}

// The named fields of the terms the tools have always reported, by the
// term's key in korvel's registry.
double* namedField(EnergyTerms& t, std::string_view key) {
  if (key == "compression") return &t.compression;
  if (key == "bending") return &t.bending;
  if (key == "stretchBend") return &t.stretchBend;
  if (key == "vdw14") return &t.vdw14;
  if (key == "vdwOther") return &t.vdwOther;
  if (key == "torsional") return &t.torsional;
  return nullptr;
}

// The term lines that follow "... STERIC ENERGY IS": label, then value,
// with the labels and headings of korvel's term registry. The
// electrostatic term's line names it DIPOLE or CHARGE and ends with the
// molecule's dipole moment.
class EnergyReader {
 public:
  explicit EnergyReader(const std::string& headline) {
    const auto is = headline.find(" IS");
    const auto kcal = headline.find("KCAL");
    terms_.total = (is == std::string::npos || kcal == std::string::npos)
                       ? std::nan("")
                       : number(headline.substr(is + 3, kcal - is - 3));
  }
  // Takes one line; false when the line is not part of the summary.
  bool take(const std::string& line) {
    const std::string t = trim(line.size() > 1 ? std::string_view(line).substr(1) : "");
    if (t.empty()) return !sawTerm_;  // the blank line after the headline
    for (const auto& term : kEnergyTerms) {
      if (!term.heading.empty() && t == term.heading) return true;
      if (!term.inSummaryBlock) {
        for (const std::string_view label : {term.label, kChargeLabel}) {
          const auto moment = t.find(kDipoleMomentLabel, label.size());
          if (t.rfind(label, 0) != 0 || moment == std::string::npos) continue;
          const double v = number(t.substr(label.size(), moment - label.size()));
          terms_.terms[std::string(term.key)] = v;
          terms_.electrostatic = v;
          terms_.electrostaticKind = label == kChargeLabel ? "charge" : "dipole";
          sawTerm_ = true;
          return true;
        }
        continue;
      }
      if (t.rfind(term.label, 0) != 0) continue;
      const double v = number(t.substr(term.label.size()));
      terms_.terms[std::string(term.key)] = v;
      if (double* field = namedField(terms_, term.key)) *field = v;
      sawTerm_ = true;
      return true;
    }
    return false;
  }
  const EnergyTerms& terms() const { return terms_; }

 private:
  EnergyTerms terms_;
  bool sawTerm_ = false;
};

}  // namespace

std::vector<ListedJob> parseListing(const std::string& text) {
  std::vector<ListedJob> jobs;
  std::vector<std::string> lines;
  {
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      lines.push_back(l);
    }
  }

  std::string pageTitle;
  std::vector<DrivenAngle> fixedOnPage;
  std::vector<ListedAtom> initialCoords;
  std::vector<std::vector<int>> bondTable;
  enum class Table { none, initial, bonds, final } table = Table::none;
  FinalReport* report = nullptr;  // the final report being read

  auto job = [&]() -> ListedJob& {
    if (jobs.empty()) jobs.emplace_back();  // a listing cut before its heading
    return jobs.back();
  };
  auto joinInitial = [&]() {
    if (jobs.empty() || initialCoords.empty()) return;
    if (bondTable.size() == initialCoords.size()) {
      for (std::size_t i = 0; i < initialCoords.size(); ++i) initialCoords[i].bonded = bondTable[i];
      jobs.back().initialAtoms = initialCoords;
    }
  };

  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const char cc = line.empty() ? ' ' : line[0];

    if (table != Table::none) {
      if (table == Table::final && isCoordinateLine(line)) {
        report->atoms.push_back(coordinateLine(line));
        continue;
      }
      if (table == Table::initial && isCoordinateLine(line)) {
        initialCoords.push_back(coordinateLine(line));
        continue;
      }
      if (table == Table::bonds && isAtomLine(line)) {
        bondTable.push_back(atomList(line.substr(col::kBondTable)));
        continue;
      }
      // The column heading under the table's title.
      if (contains(line, "ATOM") && contains(line, "X") && n > 0 && contains(lines[n - 1], "COORDINATES")) continue;
      if (contains(line, "IS BOUND TO") && table == Table::bonds) continue;
      if (table == Table::bonds) joinInitial();
      table = Table::none;
    }

    if (cc == '1') {
      pageTitle = trim(line.substr(1, 61));
      fixedOnPage.clear();
    }
    if (contains(line, "CONFORMATIONAL ENERGY, PART 10")) {
      jobs.emplace_back();
      jobs.back().title = pageTitle;
      initialCoords.clear();
      bondTable.clear();
      report = nullptr;
    } else if (contains(line, "FIXED 0 ")) {
      fixedOnPage.push_back(fixedLine(line));
    } else if (contains(line, "CONFORMATIONAL ENERGY, PART 30")) {
      job().finals.emplace_back();
      report = &job().finals.back();
      report->fixed = fixedOnPage;
    } else if (contains(line, "INITIAL ATOMIC COORDINATES")) {
      table = Table::initial;
      initialCoords.clear();
    } else if (contains(line, "ATOMIC BOND TABLE")) {
      table = Table::bonds;
      bondTable.clear();
    } else if (contains(line, "FINAL ATOMIC COORDINATES AND BONDED ATOM TABLE")) {
      if (report == nullptr) {
        job().finals.emplace_back();
        report = &job().finals.back();
      }
      table = Table::final;
      report->atoms.clear();
    } else if (contains(line, "STERIC ENERGY IS")) {
      EnergyReader reader(line);
      while (n + 1 < lines.size() && reader.take(lines[n + 1])) ++n;
      if (contains(line, "INITIAL")) {
        job().initial = reader.terms();
      } else if (report != nullptr) {
        report->energy = reader.terms();
        report = nullptr;
      }
    } else if (contains(line, "* * * * * ERROR") || contains(line, "DATA ERROR")) {
      job().errors.push_back(trim(line.substr(1)));
    }
  }
  if (table == Table::bonds) joinInitial();
  return jobs;
}

std::vector<ListedJob> readListing(const std::string& path) {
  std::string text;
  try {
    text = readText(path);
  } catch (const std::runtime_error& e) {
    // "cannot read 'PATH': reason", naming the listing.
    std::string message = e.what();
    message.insert(std::string("cannot read ").size(), "the listing ");
    throw std::runtime_error(message);
  }
  return parseListing(text);
}

}  // namespace korvel::tools
