#include "export/records.h"

#include <cctype>
#include <cmath>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace korvel::tools {

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Refuses a map that does not describe the listed atoms: each atom named
// once by deck number, its element the listed one, bonds between listed
// atoms, the job's own number. A map left from another deck would put
// the wrong elements and bonds under the job's title.
void checkMap(const JobMap& m, const JobRecord& rec, const std::vector<ListedAtom>& atoms,
              const std::string& mapPath) {
  auto refuse = [&](const std::string& why) {
    throw std::runtime_error("job " + rec.dir + ": its map '" + mapPath + "' " + why +
                             " (a map of another deck or an edited deck; run korvel-prep and korvel-run again)");
  };
  if (rec.job > 0 && m.job != rec.job) {
    refuse("is the map of job " + std::to_string(m.job) + ", not of job " + std::to_string(rec.job));
  }
  const std::size_t n = atoms.size();
  if (m.atoms.size() != n) {
    refuse("names " + std::to_string(m.atoms.size()) + " atoms, the listing " + std::to_string(n));
  }
  std::set<int> seen;
  for (const auto& a : m.atoms) {
    if (a.deck < 1 || a.deck > static_cast<int>(n) || !seen.insert(a.deck).second) {
      refuse("names deck atom " + std::to_string(a.deck) + " twice or out of range");
    }
    const std::string listed = upper(atoms[static_cast<std::size_t>(a.deck - 1)].symbol);
    if (!listed.empty() && listed != upper(a.element)) {
      refuse("gives atom " + std::to_string(a.deck) + " as " + a.element + ", the listing as " +
             atoms[static_cast<std::size_t>(a.deck - 1)].symbol);
    }
  }
  for (const auto& b : m.bonds) {
    if (b.a < 1 || b.b < 1 || b.a > static_cast<int>(n) || b.b > static_cast<int>(n) || b.a == b.b) {
      refuse("has a bond " + std::to_string(b.a) + "-" + std::to_string(b.b) + " outside the listed atoms");
    }
  }
}

void note(std::FILE* log, const std::string& text) {
  if (log != nullptr) std::fprintf(log, "korvel-export: note: %s\n", text.c_str());
}

// Adds the records of one job; false when the job is left out.
bool addJob(const JobRecord& rec, const fs::path& dir, std::vector<ExportRecord>& out, std::FILE* log,
            bool includeUnminimized) {
  const fs::path listing = dir / "output.kl";
  if (!fs::exists(listing)) {
    note(log, rec.dir + " (" + rec.status + ") has no listing; left out");
    return false;
  }
  const auto jobs = readListing(listing.string());
  std::optional<JobMap> map;
  const fs::path mapPath = dir / kMapFile;
  if (fs::exists(mapPath)) {
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(readText(mapPath.string()));
    } catch (const nlohmann::json::exception& e) {
      throw std::runtime_error("'" + mapPath.string() + "' is not valid JSON: " + e.what());
    }
    map = jobMapFromJson(j, "'" + mapPath.string() + "'");
  }
  if (jobs.empty()) {
    note(log, rec.dir + ": the listing holds no job; left out");
    return false;
  }
  const ListedJob& job = jobs.front();
  ExportRecord base;
  base.name = rec.dir;
  base.deck = rec.deck;
  base.job = rec.job;
  base.title = rec.title.empty() ? job.title : rec.title;

  // The finished final reports; a report without its energy is a listing
  // cut in the middle of it.
  std::vector<const FinalReport*> finished;
  bool cut = false;
  for (const auto& f : job.finals) {
    if (f.energy && !f.atoms.empty()) {
      finished.push_back(&f);
    } else {
      cut = true;
    }
  }
  // Why the job is not a minimized result, if it is not.
  std::string why;
  const bool ran = rec.status.empty() || rec.status == "ok";
  if (!ran) {
    why = "ended with status " + rec.status + (rec.message.empty() ? "" : " (" + rec.message + ")");
  } else if (!job.errors.empty()) {
    why = "ended on an error: " + job.errors.front();
  } else if (cut) {
    why = "its listing is cut short in a final report";
  } else if (rec.points > 0 && static_cast<int>(finished.size()) != rec.points) {
    why = "its listing holds " + std::to_string(finished.size()) + " of the job's " +
          std::to_string(rec.points) + " minimized point(s) (cut short)";
  } else if (finished.empty() && rec.points > 0) {
    why = "its listing holds no final geometry";
  } else if (!finished.empty() && rec.finalEnergy && finished.back()->energy->total == finished.back()->energy->total &&
             std::fabs(finished.back()->energy->total - *rec.finalEnergy) > 1e-3) {
    why = "its listing's final energy is not the one of its result record";
  } else if (finished.empty() && !(job.initial && !job.initialAtoms.empty())) {
    why = "its listing holds no geometry";
  }
  if (!why.empty() && !includeUnminimized) {
    note(log, rec.dir + " " + why + "; left out (--include-unminimized exports its start geometry)");
    return false;
  }

  const std::size_t before = out.size();
  int point = 0;
  for (const FinalReport* f : finished) {
    ExportRecord r = base;
    r.point = ++point;
    r.fixed = f->fixed;
    r.atoms = f->atoms;
    r.energy = *f->energy;
    out.push_back(std::move(r));
  }
  if (point == 0 && job.initial && !job.initialAtoms.empty()) {
    ExportRecord r = base;
    r.finalGeometry = false;
    r.atoms = job.initialAtoms;
    r.energy = *job.initial;
    out.push_back(std::move(r));
  }
  if (out.size() == before) {
    note(log, rec.dir + " (" + rec.status + ") has no geometry report; left out");
    return false;
  }
  if (!why.empty()) note(log, rec.dir + " " + why + "; exported as it stands");
  if (map) {
    checkMap(*map, rec, out[before].atoms, mapPath.string());
    for (std::size_t i = before; i < out.size(); ++i) {
      if (out[i].atoms.size() != out[before].atoms.size()) {
        throw std::runtime_error("job " + rec.dir + ": its listing's geometries differ in atom count");
      }
      out[i].map = map;
    }
  }
  return true;
}

}  // namespace

Collected collectRecords(const std::string& resultsDir, std::FILE* log, bool includeUnminimized) {
  Collected c;
  auto& out = c.records;
  const fs::path dir(resultsDir);
  if (fs::is_regular_file(dir / "output.kl")) {
    JobRecord rec;
    if (auto r = readJobRecord(dir.string())) rec = *r;
    if (rec.dir.empty()) rec.dir = fs::absolute(dir).lexically_normal().filename().string();
    if (!addJob(rec, dir, out, log, includeUnminimized)) ++c.skipped;
    return c;
  }
  const auto records = readResults(resultsDir);
  if (records.empty()) {
    throw std::runtime_error("'" + resultsDir + "' holds no job results (run korvel-run first)");
  }
  for (const auto& rec : records) {
    if (!addJob(rec, dir / rec.dir, out, log, includeUnminimized)) ++c.skipped;
  }
  return c;
}

std::vector<ExportBond> recordBonds(const ExportRecord& r) {
  std::vector<ExportBond> bonds;
  if (r.map) {
    for (const auto& b : r.map->bonds) bonds.push_back({b.a, b.b, b.order});
    return bonds;
  }
  const int n = static_cast<int>(r.atoms.size());
  for (int i = 1; i <= n; ++i) {
    for (int j : r.atoms[static_cast<std::size_t>(i - 1)].bonded) {
      if (j > i && j <= n) bonds.push_back({i, j, 1});
    }
  }
  return bonds;
}

std::vector<std::string> recordElements(const ExportRecord& r) {
  std::vector<std::string> out(r.atoms.size());
  for (std::size_t i = 0; i < r.atoms.size(); ++i) {
    std::string s = r.atoms[i].symbol;
    for (std::size_t k = 0; k < s.size(); ++k) {
      s[k] = static_cast<char>(k == 0 ? std::toupper(static_cast<unsigned char>(s[k]))
                                      : std::tolower(static_cast<unsigned char>(s[k])));
    }
    out[i] = s;
  }
  if (r.map) {
    for (const auto& a : r.map->atoms) out[static_cast<std::size_t>(a.deck - 1)] = a.element;
  }
  return out;
}

std::string dihedralName(const DrivenAngle& d) {
  std::string s;
  for (std::size_t k = 0; k < 4; ++k) {
    if (k != 0) s += '-';
    s += d.atoms[k] > 0 ? std::to_string(d.atoms[k]) : std::string("?");
  }
  return s;
}

}  // namespace korvel::tools
