#include "export/records.h"

#include <cctype>
#include <filesystem>
#include <set>
#include <stdexcept>

namespace fs = std::filesystem;

namespace korvel::tools {

namespace {

// A map fits when it names each listed atom once, by deck number.
bool mapFits(const JobMap& m, std::size_t atoms) {
  if (m.atoms.size() != atoms) return false;
  std::set<int> seen;
  for (const auto& a : m.atoms) {
    if (a.deck < 1 || a.deck > static_cast<int>(atoms) || !seen.insert(a.deck).second) return false;
  }
  for (const auto& b : m.bonds) {
    if (b.a < 1 || b.b < 1 || b.a > static_cast<int>(atoms) || b.b > static_cast<int>(atoms) || b.a == b.b) {
      return false;
    }
  }
  return true;
}

void addJob(const JobRecord& rec, const fs::path& dir, std::vector<ExportRecord>& out, std::FILE* log) {
  const fs::path listing = dir / "output.kl";
  if (!fs::exists(listing)) {
    if (log != nullptr) std::fprintf(log, "korvel-export: note: %s has no listing; left out\n", rec.dir.c_str());
    return;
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
    if (log != nullptr) std::fprintf(log, "korvel-export: note: %s: the listing holds no job; left out\n", rec.dir.c_str());
    return;
  }
  const ListedJob& job = jobs.front();
  ExportRecord base;
  base.name = rec.dir;
  base.deck = rec.deck;
  base.job = rec.job;
  base.title = rec.title.empty() ? job.title : rec.title;

  auto withMap = [&](ExportRecord& r) {
    if (!map) return;
    if (mapFits(*map, r.atoms.size())) {
      r.map = map;
    } else if (log != nullptr) {
      std::fprintf(log,
                   "korvel-export: warning: %s: map.json does not fit the %zu listed atoms; "
                   "bonds from the listing\n",
                   rec.dir.c_str(), r.atoms.size());
      map.reset();  // warn once per job
    }
  };

  int point = 0;
  for (const auto& f : job.finals) {
    if (!f.energy || f.atoms.empty()) continue;
    ExportRecord r = base;
    r.point = ++point;
    r.fixed = f.fixed;
    r.atoms = f.atoms;
    r.energy = *f.energy;
    withMap(r);
    out.push_back(std::move(r));
  }
  if (point > 0) return;
  if (job.initial && !job.initialAtoms.empty()) {
    ExportRecord r = base;
    r.finalGeometry = false;
    r.atoms = job.initialAtoms;
    r.energy = *job.initial;
    withMap(r);
    out.push_back(std::move(r));
    return;
  }
  if (log != nullptr) {
    std::fprintf(log, "korvel-export: note: %s (%s) has no geometry report; left out\n", rec.dir.c_str(),
                 rec.status.c_str());
  }
}

}  // namespace

std::vector<ExportRecord> collectRecords(const std::string& resultsDir, std::FILE* log) {
  std::vector<ExportRecord> out;
  const fs::path dir(resultsDir);
  if (fs::is_regular_file(dir / "output.kl")) {
    JobRecord rec;
    if (auto r = readJobRecord(dir.string())) rec = *r;
    if (rec.dir.empty()) rec.dir = fs::absolute(dir).lexically_normal().filename().string();
    addJob(rec, dir, out, log);
    return out;
  }
  const auto records = readResults(resultsDir);
  if (records.empty()) {
    throw std::runtime_error("'" + resultsDir + "' holds no job results (run korvel-run first)");
  }
  for (const auto& rec : records) addJob(rec, dir / rec.dir, out, log);
  return out;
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
    s += (k ? "-" : "") + (d.atoms[k] > 0 ? std::to_string(d.atoms[k]) : std::string("?"));
  }
  return s;
}

}  // namespace korvel::tools
