#include "results/records.h"

#include "common/json_fields.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using nlohmann::json;

namespace korvel::tools {

namespace {

json optionalNumber(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

std::optional<double> optionalNumber(const json& j) {
  if (j.is_number()) return j.get<double>();
  return std::nullopt;
}

std::string formatEnergy(const std::optional<double>& v) {
  if (!v || *v != *v) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", *v);
  return buf;
}

}  // namespace

json toJson(const JobRecord& r) {
  return json{{"order", r.order},
              {"deck", r.deck},
              {"job", r.job},
              {"title", r.title},
              {"dir", r.dir},
              {"status", r.status},
              {"exit_code", r.exitCode},
              {"initial_energy", optionalNumber(r.initialEnergy)},
              {"final_energy", optionalNumber(r.finalEnergy)},
              {"seconds", r.seconds},
              {"message", r.message},
              {"points", r.points},
              {"estimated", r.estimated ? json(*r.estimated) : json(nullptr)}};
}

JobRecord jobRecordFromJson(const json& j, const std::string& where) {
  JobRecord r;
  r.order = needField<int>(j, "order", where);
  r.deck = needField<std::string>(j, "deck", where);
  r.job = needField<int>(j, "job", where);
  r.title = needField<std::string>(j, "title", where);
  r.dir = needField<std::string>(j, "dir", where);
  r.status = needField<std::string>(j, "status", where);
  r.exitCode = optionalField<int>(j, "exit_code", 0, where);
  if (j.contains("initial_energy")) r.initialEnergy = optionalNumber(j.at("initial_energy"));
  if (j.contains("final_energy")) r.finalEnergy = optionalNumber(j.at("final_energy"));
  r.seconds = optionalField<double>(j, "seconds", 0.0, where);
  r.message = optionalField<std::string>(j, "message", "", where);
  r.points = optionalField<int>(j, "points", 0, where);
  if (j.contains("estimated") && j.at("estimated").is_number_integer()) r.estimated = j.at("estimated").get<int>();
  return r;
}

void writeJobRecord(const std::string& dir, const JobRecord& r) {
  writeTextAtomically((fs::path(dir) / kResultFile).string(), toJson(r).dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

std::optional<JobRecord> readJobRecord(const std::string& dir) {
  const fs::path p = fs::path(dir) / kResultFile;
  if (!fs::exists(p)) return std::nullopt;
  std::string where = "'";
  where.append(p.string()).append("'");
  json j;
  try {
    j = json::parse(readText(p.string()));
  } catch (const json::exception& e) {
    throw std::runtime_error(where + " is not valid JSON: " + e.what());
  }
  return jobRecordFromJson(j, where);
}

std::vector<JobRecord> readResults(const std::string& resultsDir) {
  std::error_code ec;
  if (!fs::is_directory(resultsDir, ec)) {
    throw std::runtime_error("'" + resultsDir + "' is not a directory");
  }
  std::vector<JobRecord> out;
  for (const auto& entry : fs::directory_iterator(resultsDir)) {
    if (!entry.is_directory()) continue;
    if (auto r = readJobRecord(entry.path().string())) out.push_back(*r);
  }
  std::sort(out.begin(), out.end(), [](const JobRecord& a, const JobRecord& b) {
    return a.order != b.order ? a.order < b.order : a.dir < b.dir;
  });
  return out;
}

std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string summaryCsv(const std::vector<JobRecord>& records) {
  std::string out = "deck,job,title,status,initial_energy,final_energy,seconds,message,estimated\n";
  for (const auto& r : records) {
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.2f", r.seconds);
    out += csvField(r.deck) + "," + std::to_string(r.job) + "," + csvField(r.title) + "," +
           csvField(r.status) + "," + formatEnergy(r.initialEnergy) + "," +
           formatEnergy(r.finalEnergy) + "," + secs + "," + csvField(r.message) + "," +
           (r.estimated ? std::to_string(*r.estimated) : "") + "\n";
  }
  return out;
}

std::optional<json> deckMapEntry(const std::string& deckPath, int job) {
  const std::string mapPath = deckPath + ".map.json";
  std::error_code ec;
  if (!fs::exists(mapPath, ec)) return std::nullopt;
  // The map of a deck of thousands of jobs is large, and its entries are
  // asked for one job after another: the file read last is kept while it
  // stays the same file (same size and modification time).
  static std::mutex lock;
  static std::string keptPath;
  static std::uintmax_t keptSize = 0;
  static fs::file_time_type keptTime;
  static json kept;
  const std::uintmax_t size = fs::file_size(mapPath, ec);
  const fs::file_time_type time = fs::last_write_time(mapPath, ec);
  std::lock_guard<std::mutex> guard(lock);
  if (keptPath != mapPath || keptSize != size || keptTime != time) {
    keptPath.clear();
    try {
      kept = json::parse(readText(mapPath));
    } catch (const json::exception& e) {
      throw std::runtime_error("'" + mapPath + "' is not valid JSON: " + e.what());
    }
    keptPath = mapPath;
    keptSize = size;
    keptTime = time;
  }
  const json& j = kept;
  const std::string where = "'" + mapPath + "'";
  if (!j.contains("jobs")) needField<json>(j, "jobs", where);  // refused, naming the map
  const json& jobs = j.at("jobs");
  if (!jobs.is_array()) throw std::runtime_error(where + ": \"jobs\" is not a list");
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (needField<int>(jobs[i], "job", where + ", jobs[" + std::to_string(i) + "]") == job) {
      return jobs[i];
    }
  }
  return std::nullopt;
}

}  // namespace korvel::tools
