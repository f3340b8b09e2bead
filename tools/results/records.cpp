#include "results/records.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;
using nlohmann::json;

namespace korvel::tools {

namespace {

json optionalNumber(const std::optional<double>& v) { return v ? json(*v) : json(nullptr); }

std::optional<double> optionalNumber(const json& j) {
  if (j.is_number()) return j.get<double>();
  return std::nullopt;
}

template <typename T>
T need(const json& j, const char* key, const std::string& where) {
  if (!j.is_object() || !j.contains(key)) {
    throw std::runtime_error(where + ": missing field \"" + key + "\"");
  }
  try {
    return j.at(key).get<T>();
  } catch (const json::exception&) {
    throw std::runtime_error(where + ": field \"" + key + "\" has the wrong kind of value");
  }
}

template <typename T>
T optional(const json& j, const char* key, T fallback, const std::string& where) {
  if (!j.is_object() || !j.contains(key) || j.at(key).is_null()) return fallback;
  return need<T>(j, key, where);
}

std::string formatEnergy(const std::optional<double>& v) {
  if (!v || *v != *v) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", *v);
  return buf;
}

}  // namespace

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read '" + path + "'");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeTextAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write '" + path + "'");
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot write '" + path + "': " + ec.message());
  }
}

namespace {

// Writes all of `text` to the descriptor; false with errno set on failure.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void cannotWrite(const std::string& path, int err) {
  throw std::runtime_error("cannot write '" + path + "': " + std::strerror(err));
}

}  // namespace

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N
// and /proc/self/fd/N are this process's own descriptors, written as a
// shell redirection would (reopening or replacing what they lead to would
// cut an appended file or lose a pipe); -1 for other names.
int descriptorOf(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* dir : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string d = dir;
    if (path.rfind(d, 0) != 0 || path.size() == d.size()) continue;
    const std::string n = path.substr(d.size());
    if (n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(n);
  }
  return -1;
}

void writeOutputFile(const std::string& path, const std::string& text) {
  if (path.empty()) throw std::runtime_error("no output file named");
  if (const int fd = descriptorOf(path); fd >= 0) {
    if (::fcntl(fd, F_GETFD) < 0) cannotWrite(path, errno);
    if (!writeAll(fd, text)) cannotWrite(path, errno);
    return;
  }
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    target = fs::canonical(target, ec);
    if (ec) {
      throw std::runtime_error("'" + path + "' is a symbolic link to a file that does not exist; not followed");
    }
  }
  struct stat st{};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw std::runtime_error("'" + path + "' is a directory");
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device: written as it is, never replaced by a file.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) cannotWrite(path, errno);
    const bool ok = writeAll(fd, text);
    const int err = errno;
    if (::close(fd) != 0 && ok) cannotWrite(path, errno);
    if (!ok) cannotWrite(path, err);
    return;
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) cannotWrite(path, errno);
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    cannotWrite(path, err);
  }
}

void writeStandardOutput(const std::string& text) {
  std::fflush(stdout);
  if (!writeAll(STDOUT_FILENO, text)) {
    throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}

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
  r.order = need<int>(j, "order", where);
  r.deck = need<std::string>(j, "deck", where);
  r.job = need<int>(j, "job", where);
  r.title = need<std::string>(j, "title", where);
  r.dir = need<std::string>(j, "dir", where);
  r.status = need<std::string>(j, "status", where);
  r.exitCode = optional<int>(j, "exit_code", 0, where);
  if (j.contains("initial_energy")) r.initialEnergy = optionalNumber(j.at("initial_energy"));
  if (j.contains("final_energy")) r.finalEnergy = optionalNumber(j.at("final_energy"));
  r.seconds = optional<double>(j, "seconds", 0.0, where);
  r.message = optional<std::string>(j, "message", "", where);
  r.points = optional<int>(j, "points", 0, where);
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

JobMap jobMapFromJson(const json& j, const std::string& where) {
  JobMap m;
  m.job = need<int>(j, "job", where);
  m.title = optional<std::string>(j, "title", "", where);
  m.source = optional<std::string>(j, "source", "", where);
  m.smiles = optional<std::string>(j, "smiles", "", where);
  const json atoms = need<json>(j, "atoms", where);
  if (!atoms.is_array()) throw std::runtime_error(where + ": \"atoms\" is not a list");
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const std::string w = where + ", atoms[" + std::to_string(i) + "]";
    MapAtom a;
    a.deck = need<int>(atoms[i], "deck", w);
    a.input = optional<int>(atoms[i], "input", 0, w);
    a.element = need<std::string>(atoms[i], "element", w);
    a.type = optional<int>(atoms[i], "type", 0, w);
    m.atoms.push_back(a);
  }
  const json bonds = optional<json>(j, "bonds", json::array(), where);
  if (!bonds.is_array()) throw std::runtime_error(where + ": \"bonds\" is not a list");
  for (std::size_t i = 0; i < bonds.size(); ++i) {
    const std::string w = where + ", bonds[" + std::to_string(i) + "]";
    MapBond b;
    b.a = need<int>(bonds[i], "a", w);
    b.b = need<int>(bonds[i], "b", w);
    b.order = need<double>(bonds[i], "order", w);
    if (b.order != 1 && b.order != 2 && b.order != 3 && b.order != 1.5) {
      throw std::runtime_error(w + ": bond order " + bonds[i].at("order").dump() +
                               " is not 1, 2, 3 or 1.5");
    }
    m.bonds.push_back(b);
  }
  return m;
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
  if (!j.contains("jobs")) need<json>(j, "jobs", where);  // refused, naming the map
  const json& jobs = j.at("jobs");
  if (!jobs.is_array()) throw std::runtime_error(where + ": \"jobs\" is not a list");
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (need<int>(jobs[i], "job", where + ", jobs[" + std::to_string(i) + "]") == job) {
      return jobs[i];
    }
  }
  return std::nullopt;
}

}  // namespace korvel::tools
