#include "run/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <thread>

#include "format/run_files.h"
#include "forcefield/databases.h"
#include "forcefield/kbond.h"
#include "forcefield/komega.h"
#include "forcefield/ktheta.h"
#include "main/run.h"
#include "model/interrupt.h"
#include "model/run_end.h"
#include "model/state.h"
#include "results/listing.h"
#include "run/split.h"

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace korvel::tools {

namespace {

double now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string fileOrEmpty(const fs::path& p) {
  try {
    return readText(p.string());
  } catch (const std::exception&) {
    return "";
  }
}

std::string lastLine(const std::string& text) {
  std::string last;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
    start = end + 1;
  }
  return last;
}

// Job records of a results directory, unreadable ones left out.
std::vector<JobRecord> readResultsLeniently(const std::string& dir) {
  std::vector<JobRecord> out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    try {
      if (auto r = readJobRecord(entry.path().string())) out.push_back(*r);
    } catch (const std::exception&) {
    }
  }
  std::sort(out.begin(), out.end(), [](const JobRecord& a, const JobRecord& b) {
    return a.order != b.order ? a.order < b.order : a.dir < b.dir;
  });
  return out;
}

std::string missingDatabase(const std::string& dir) {
  for (const char* db : kDatabaseFiles) {
    if (!fs::is_regular_file(fs::path(dir) / db)) return db;
  }
  return "";
}

std::string clock(double seconds) {
  const long s = std::lround(std::max(0.0, seconds));
  char buf[32];
  if (s >= 3600) {
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  }
  return buf;
}

}  // namespace

std::string slug(const std::string& text, std::size_t maxLength) {
  std::string out;
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      out += static_cast<char>(std::tolower(u));
    } else if (!out.empty() && out.back() != '-') {
      out += '-';
    }
    if (out.size() >= maxLength) break;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

std::string jobDirName(const std::string& deckStem, int job, const std::string& title) {
  char number[16];
  std::snprintf(number, sizeof number, "%03d", job);
  std::string stem = slug(deckStem, 40);
  if (stem.empty()) stem = "deck";
  const std::string t = slug(title, 40);
  return stem + "-" + number + (t.empty() ? "" : "-" + t);
}

std::string selfDirectory() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path().string() : self.parent_path().string();
}

std::string findParams(const std::string& given, const std::string& selfDir) {
  std::vector<std::string> candidates;
  if (!given.empty()) {
    candidates.push_back(given);
  } else {
    candidates.push_back((fs::path(selfDir) / ".." / "share" / "korvel" / "params").string());
#ifdef KORVEL_SOURCE_PARAMS
    candidates.push_back(KORVEL_SOURCE_PARAMS);
#endif
  }
  for (const auto& c : candidates) {
    if (!fs::is_directory(c)) continue;
    const std::string missing = missingDatabase(c);
    if (!missing.empty()) {
      throw std::runtime_error("the parameter directory '" + c + "' lacks the database '" +
                               missing + "'");
    }
    return fs::canonical(c).string();
  }
  if (!given.empty()) throw std::runtime_error("--params: '" + given + "' is not a directory");
  throw std::runtime_error(
      "no parameter databases found (looked in share/korvel/params beside the program); "
      "name their directory with --params DIR");
}

std::string findKorvel(const std::string& given, const std::string& selfDir) {
  std::vector<std::string> candidates;
  if (!given.empty()) {
    candidates.push_back(given);
  } else {
    candidates.push_back((fs::path(selfDir) / "korvel").string());
#ifdef KORVEL_BUILD_BINARY
    candidates.push_back(KORVEL_BUILD_BINARY);
#endif
  }
  for (const auto& c : candidates) {
    if (fs::is_regular_file(c) && ::access(c.c_str(), X_OK) == 0) return fs::canonical(c).string();
  }
  if (!given.empty()) throw std::runtime_error("--korvel: '" + given + "' is not an executable");
  throw std::runtime_error("the korvel program was not found beside korvel-run; name it with --korvel FILE");
}

std::string validUtf8(const std::string& text) {
  std::string out;
  const auto* u = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = u[i];
    std::size_t len = 0;
    unsigned min = 0;
    if (c < 0x80) {
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000;
    }
    bool ok = len > 0 && i + len <= n;
    unsigned cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (u[i + k] & 0xC0) == 0x80;
      cp = (cp << 6) | (u[i + k] & 0x3F);
    }
    if (ok && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (ok && c < 0x20 && c != '\t') ok = false;  // control characters break the CSV and the table
    if (!ok) {
      out += '?';
      ++i;
      continue;
    }
    out.append(text, i, len);
    i += len;
  }
  return out;
}

void lockResults(const std::string& resultsDir) {
  static int held = -1;  // kept open (and locked) until the process ends
  if (held >= 0) return;
  fs::create_directories(resultsDir);
  const std::string path = (fs::path(resultsDir) / ".korvel-run.lock").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open the lock file '" + path + "': " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const std::string holder = fileOrEmpty(path);
    ::close(fd);
    std::string pid = holder.substr(0, holder.find('\n'));
    throw std::runtime_error("the results directory '" + resultsDir + "' is in use by another korvel-run" +
                             (pid.empty() ? std::string() : " (process " + pid + ")") + "; its lock file is '" +
                             path + "'");
  }
  const std::string me = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0 && ::write(fd, me.data(), me.size()) < 0) {
    // The process number is for the message only.
  }
  held = fd;
}

std::vector<PlannedJob> planJobs(const std::vector<std::string>& decks,
                                 const std::string& resultsDir, const Installation& inst,
                                 Existing existing, std::FILE* log) {
  struct Split {
    std::string deck;
    std::vector<DeckJob> jobs;
  };
  std::vector<Split> splits;
  // Stage 1 of every job reads the databases: once, then from memory.
  keepDatabases(inst.params);
  // Every deck is read before anything is written, so that a bad deck
  // name leaves the results directory as it was.
  for (const auto& d : decks) {
    if (!fs::is_regular_file(d)) {
      std::error_code ec;
      throw std::runtime_error("cannot read the deck '" + d + "'" +
                               (fs::exists(d, ec) ? std::string(": not a regular file")
                                                  : ": no such file (korvel-prep writes no deck when it refuses every "
                                                    "molecule; see its messages)"));
    }
    splits.push_back({d, splitDeck(fs::absolute(d).string(), inst.params)});
    if (splits.back().jobs.empty() && log != nullptr) {
      std::fprintf(log, "korvel-run: warning: the deck '%s' holds no jobs\n", d.c_str());
    }
  }

  std::vector<PlannedJob> planned;
  std::map<std::string, int> stems;
  const fs::path results = fs::absolute(resultsDir);
  lockResults(results.string());
  // A results directory can gather several runs: this run's jobs come
  // after those already there.
  int firstOrder = 1;
  for (const auto& earlier : readResultsLeniently(results.string())) {
    firstOrder = std::max(firstOrder, earlier.order + 1);
  }
  for (const auto& s : splits) {
    std::string stem = fs::path(s.deck).stem().string();
    const int seen = ++stems[stem];
    if (seen > 1) stem += "-" + std::to_string(seen);
    for (const auto& j : s.jobs) {
      PlannedJob p;
      p.record.order = firstOrder + static_cast<int>(planned.size());
      p.record.deck = s.deck;
      p.record.job = j.number;
      // A title that is not UTF-8 would be lost from result.json and the
      // summary; its directory name keeps letters and digits only.
      p.record.title = validUtf8(j.title);
      p.record.dir = jobDirName(stem, j.number, j.title);
      p.record.status = "not-run";
      p.path = (results / p.record.dir).string();
      p.firstRecord = j.firstRecord;
      planned.push_back(p);
    }
  }

  for (const auto& p : planned) {
    if (fs::exists(p.path) && existing == Existing::refuse) {
      throw std::runtime_error("the job directory '" + p.path +
                               "' already exists (use --resume to run only the jobs without a result, "
                               "or --force to replace them)");
    }
  }
  std::size_t k = 0;
  for (const auto& s : splits) {
    for (const auto& j : s.jobs) {
      PlannedJob& p = planned[k++];
      if (existing == Existing::resume && fs::exists(p.path)) {
        // Kept when its result is of these very cards and the job ran to
        // an end of its own.
        std::optional<JobRecord> r;
        try {
          r = readJobRecord(p.path);
        } catch (const std::exception&) {
        }
        if (r && r->status != "not-run" && r->status.rfind("signal-", 0) != 0 &&
            fileOrEmpty(fs::path(p.path) / "input_temp.kl") == j.cards) {
          const int order = p.record.order;
          p.record = *r;
          p.record.order = order;
          p.record.deck = s.deck;
          p.done = true;
          writeJobRecord(p.path, p.record);
          continue;
        }
      }
      fs::remove_all(p.path);
      fs::create_directories(p.path);
      writeTextAtomically((fs::path(p.path) / "input_temp.kl").string(), j.cards);
      if (auto entry = deckMapEntry(s.deck, j.number)) {
        writeTextAtomically((fs::path(p.path) / kMapFile).string(), entry->dump(2) + "\n");
      }
    }
  }
  return planned;
}

std::string toDeckRecord(const std::string& message, const std::string& deck, long firstRecord) {
  // "input_temp.kl", record N / "input_temp.kl" after record N / the name
  // alone: each becomes the user's deck and its record.
  static const std::regex where("\"input_temp\\.kl\"(,? (?:after )?record )?([0-9]+)?");
  std::string out;
  auto begin = std::sregex_iterator(message.begin(), message.end(), where);
  std::size_t last = 0;
  for (auto it = begin; it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    out += message.substr(last, static_cast<std::size_t>(m.position()) - last);
    out += "\"" + deck + "\"";
    if (m[1].matched && m[2].matched) {
      out += m[1].str() + std::to_string(std::stol(m[2].str()) + firstRecord - 1);
    } else {
      out += m[1].str() + m[2].str();
    }
    last = static_cast<std::size_t>(m.position() + m.length());
  }
  return out + message.substr(last);
}

Outcome classify(int exitCode, int signal, const std::string& errors,
                 const std::vector<std::string>& listingErrors) {
  const std::string said = lastLine(errors);
  const std::string listed = listingErrors.empty() ? "" : listingErrors.front();
  if (signal != 0) return {"signal-" + std::to_string(signal), said.empty() ? "killed by signal " + std::to_string(signal) : said};
  // korvel stops itself on SIGHUP, SIGINT and SIGTERM with status 128+N.
  if (exitCode > 128 && exitCode <= 128 + 64) {
    const int sig = exitCode - 128;
    return {"signal-" + std::to_string(sig), said.empty() ? "stopped by signal " + std::to_string(sig) : said};
  }
  switch (exitCode) {
    case kStatusNormal:
      // korvel ends normally after a constants error or a driven dihedral
      // that the molecule lacks; the listing says so.
      if (!listed.empty()) return {"error", listed};
      return {"ok", ""};
    case kStatusReadError: return {"read-error", said.empty() ? listed : said};
    case kStatusCapacity: return {"capacity", said.empty() ? listed : said};
    case kStatusStop: return {"stop", said.empty() ? listed : said};
    case kStatusInternal: return {"internal-error", said.empty() ? listed : said};
    default: return {"exit-" + std::to_string(exitCode), said.empty() ? listed : said};
  }
}

namespace {

// The signal that stopped the run, and the processes running jobs (the
// worker processes, or the korvel processes of --korvel), for the handler
// to pass the signal on. Slots are set before a handler is installed and
// never resized while one is.
std::atomic<int> gSignal{0};
std::unique_ptr<std::atomic<pid_t>[]> gChildren;
std::atomic<std::size_t> gChildSlots{0};

extern "C" void passSignalOn(int sig) {
  int none = 0;
  gSignal.compare_exchange_strong(none, sig);
  const std::size_t n = gChildSlots.load();
  for (std::size_t i = 0; i < n; ++i) {
    const pid_t pid = gChildren[i].load();
    if (pid > 0) ::kill(pid, sig);
  }
}

constexpr int kStopSignals[3] = {SIGTERM, SIGINT, SIGHUP};

// The handlers that pass SIGTERM, SIGINT and SIGHUP on to `slots` process
// slots, for as long as the object lives.
class PassSignalsOn {
 public:
  explicit PassSignalsOn(std::size_t slots) {
    gChildren.reset(new std::atomic<pid_t>[slots]);
    for (std::size_t t = 0; t < slots; ++t) gChildren[t].store(0);
    gChildSlots.store(slots);
    struct sigaction action{};
    action.sa_handler = passSignalOn;
    action.sa_flags = SA_RESTART;  // the writes go on; the jobs end
    sigemptyset(&action.sa_mask);
    for (int k = 0; k < 3; ++k) ::sigaction(kStopSignals[k], &action, &previous_[k]);
  }
  ~PassSignalsOn() {
    for (int k = 0; k < 3; ++k) ::sigaction(kStopSignals[k], &previous_[k], nullptr);
    gChildSlots.store(0);
  }
  PassSignalsOn(const PassSignalsOn&) = delete;
  PassSignalsOn& operator=(const PassSignalsOn&) = delete;

 private:
  struct sigaction previous_[3]{};
};

// The databases beside the deck, as korvel opens them by name; links, so
// that thousands of jobs cost no copies. Only needed when the databases
// are not kept in memory (see keepDatabases).
void linkDatabases(const fs::path& dir, const std::string& params) {
  for (const char* db : kDatabaseFiles) {
    std::error_code ec;
    fs::remove(dir / db, ec);
    fs::create_symlink(fs::path(params) / db, dir / db, ec);
  }
}

void unlinkDatabases(const fs::path& dir) {
  for (const char* db : kDatabaseFiles) {
    std::error_code ec;
    fs::remove(dir / db, ec);
  }
}

// Whether keepDatabases has read every database of this run into memory.
bool gDatabasesKept = false;

// What the job's run left: the result read from its listing and console,
// written to result.json. exitCode -1 with signal 0: the job did not run
// (startError says why).
JobRecord finishJob(const PlannedJob& job, int exitCode, int signal, double seconds, bool linked,
                    const std::string& startError = "") {
  JobRecord r = job.record;
  const fs::path dir = job.path;
  const std::string err = (dir / "errors.txt").string();
  r.seconds = seconds;
  r.exitCode = exitCode;
  if (linked) unlinkDatabases(dir);
  std::error_code ec;
  fs::remove(dir / kScratchFile, ec);  // the driver's scratch records

  // The constants korvel-prep estimated for this job (its map entry).
  r.estimated.reset();
  if (fs::exists(dir / kMapFile, ec)) {
    try {
      const nlohmann::json map = nlohmann::json::parse(readText((dir / kMapFile).string()));
      if (map.contains("estimated") && map.at("estimated").is_array())
        r.estimated = static_cast<int>(map.at("estimated").size());
    } catch (const std::exception&) {
    }
  }

  if (!startError.empty()) {
    r.status = "not-run";
    r.message = startError;
  } else {
    std::vector<ListedJob> listed;
    try {
      listed = readListing((dir / kListingFile).string());
    } catch (const std::exception&) {
    }
    const std::vector<std::string> noErrors;
    const Outcome o = classify(exitCode, signal, fileOrEmpty(err), listed.empty() ? noErrors : listed.front().errors);
    r.status = o.status;
    r.message = toDeckRecord(o.message, r.deck, job.firstRecord);
    if (!listed.empty()) {
      const ListedJob& lj = listed.front();
      if (lj.initial) r.initialEnergy = lj.initial->total;
      r.points = 0;
      for (const auto& f : lj.finals) {
        if (!f.energy) continue;
        ++r.points;
        r.finalEnergy = f.energy->total;
      }
    }
    if (fs::exists(err) && fs::file_size(err, ec) == 0) fs::remove(err, ec);
  }
  writeJobRecord(dir.string(), r);
  return r;
}

// One job as its own korvel process (--korvel): the program is started in
// the job's directory, its console in console.txt and errors.txt.
JobRecord spawnJob(const PlannedJob& job, const Installation& inst, std::atomic<pid_t>* slot) {
  const fs::path dir = job.path;
  linkDatabases(dir, inst.params);
  const std::string out = (dir / "console.txt").string();
  const std::string err = (dir / "errors.txt").string();

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string program = inst.korvel;
  char* argv[] = {program.data(), nullptr};
  const double start = now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);

  int exitCode = -1, signal = 0;
  if (spawned != 0) {
    return finishJob(job, -1, 0, now() - start, true,
                     "cannot start '" + program + "': " + std::strerror(spawned));
  }
  if (slot != nullptr) {
    slot->store(pid);
    // A signal that came while the job was starting.
    if (const int sig = gSignal.load()) ::kill(pid, sig);
    // Waited for without reaping first, so that the slot is cleared
    // before the process number can be reused.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    slot->store(0);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wstatus)) exitCode = WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) signal = WTERMSIG(wstatus);
  return finishJob(job, exitCode, signal, now() - start, true);
}

// ---- workers -------------------------------------------------------------------
//
// A worker is a child process of korvel-run that runs job after job
// through korvel's own routines (runProgram), each in its job's directory
// with a fresh State, exactly as a korvel process started there would:
// the same run files, its console in console.txt and errors.txt, the same
// exit status. The databases are read once, before the workers are
// forked (keepDatabases), and replayed for every job. A job that kills
// its worker takes only its own job with it: korvel-run reports the job
// with the worker's end (signal-N) and starts a new worker for the rest.
//
// Nothing else of korvel's survives from one job to the next in a
// worker: its State is made afresh, its run files are opened and closed
// by runProgram, the console stream's error mark is cleared, and the
// interrupt mark, once set by a signal, ends the worker after its job.
//
// Messages on the pipes: korvel-run sends a job's index (8 bytes); the
// worker answers with the length (4 bytes) and the JSON text of the job's
// record, which it has written to result.json already. A worker whose
// pipe of jobs is closed ends.

bool readAll(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The descriptors a worker works with besides its pipes.
struct WorkerFiles {
  int null = -1;  // /dev/null: standard input, and the console between jobs
  int err = -1;   // korvel-run's standard error, for the worker's own words
};

// Points standard output and standard error at the files of a job (or
// back at the worker's own between jobs).
void redirect(int out, int err) {
  std::fflush(stdout);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  std::clearerr(stdout);
}

JobRecord runInWorker(const PlannedJob& job, const Installation& inst, const WorkerFiles& files) {
  const fs::path dir = job.path;
  const bool linked = !gDatabasesKept;
  if (linked) linkDatabases(dir, inst.params);
  const int out = ::open((dir / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = out < 0 ? -1 : ::open((dir / "errors.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    if (out >= 0) ::close(out);
    if (err >= 0) ::close(err);
    return finishJob(job, -1, 0, 0.0, linked, "cannot start the job in '" + dir.string() + "': " + why);
  }
  redirect(out, err);
  ::close(out);
  ::close(err);
  const double start = now();
  int status = kStatusInternal;
  {
    auto st = std::make_unique<State>();
    status = runProgram(*st);
  }
  const double seconds = now() - start;
  redirect(files.null, files.err);
  // Out of the job's directory, which a later run may remove.
  if (::chdir("/") != 0) {
  }
  return finishJob(job, status, 0, seconds, linked);
}

[[noreturn]] void workerMain(int jobsFd, int resultsFd, const std::vector<PlannedJob>& jobs,
                             const Installation& inst, const sigset_t& mask) {
  // korvel's own handling of SIGTERM, SIGINT and SIGHUP: the job stops at
  // its next record boundary and ends with 128+N.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : kStopSignals) ::sigaction(s, &dfl, nullptr);
  ::sigaction(SIGPIPE, &dfl, nullptr);
  catchInterrupts();
  // Its own process group: a Ctrl-C at the terminal reaches korvel-run
  // alone, which passes it on once, so the job stops at a line boundary
  // rather than being ended by a second signal.
  ::setpgid(0, 0);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);

  WorkerFiles files;
  files.null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  files.err = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (files.null < 0 || files.err < 0) ::_exit(kStatusInternal);
  ::dup2(files.null, STDIN_FILENO);
  redirect(files.null, files.err);

  for (;;) {
    std::uint64_t index = 0;
    if (!readAll(jobsFd, &index, sizeof index) || index >= jobs.size()) ::_exit(0);
    JobRecord r;
    try {
      r = runInWorker(jobs[index], inst, files);
    } catch (const std::exception& e) {
      redirect(files.null, files.err);
      r = jobs[index].record;
      r.status = "not-run";
      r.message = e.what();
    }
    const std::string text = toJson(r).dump(-1, ' ', false, json::error_handler_t::replace);
    const auto size = static_cast<std::uint32_t>(text.size());
    if (!writeAll(resultsFd, &size, sizeof size) || !writeAll(resultsFd, text.data(), text.size())) ::_exit(0);
    // A signal stopped this job; like korvel, the worker ends with it.
    try {
      stopIfInterrupted();
    } catch (const RunEnd&) {
      ::_exit(0);
    }
  }
}

class WorkerPool {
 public:
  // Runs the jobs `todo` (indices into jobs) on up to `workers` workers;
  // `finished` is called in korvel-run's own process as each job ends.
  // After a stop signal no more jobs are started; those left keep their
  // record (not-run).
  WorkerPool(const std::vector<PlannedJob>& jobs, const Installation& inst, int workers)
      : jobs_(jobs), inst_(inst), slots_(static_cast<std::size_t>(std::max(1, workers))), signals_(slots_.size()) {}

  template <class Finished>
  std::size_t run(const std::vector<std::size_t>& todo, Finished finished);

 private:
  struct Worker {
    pid_t pid = 0;
    int jobsFd = -1;      // korvel-run's end of the pipe of jobs
    int resultsFd = -1;   // korvel-run's end of the pipe of results
    std::optional<std::size_t> job;
    double started = 0;   // when the job was sent
  };

  void start(std::size_t slot);
  // Waits for a worker whose results pipe ended; returns its job's record
  // if it died in a job.
  std::optional<JobRecord> bury(std::size_t slot);

  const std::vector<PlannedJob>& jobs_;
  const Installation& inst_;
  std::vector<Worker> slots_;
  PassSignalsOn signals_;
};

void WorkerPool::start(std::size_t slot) {
  int toWorker[2], fromWorker[2];
  if (::pipe2(toWorker, O_CLOEXEC) != 0) throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
  if (::pipe2(fromWorker, O_CLOEXEC) != 0) {
    ::close(toWorker[0]);
    ::close(toWorker[1]);
    throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(errno));
  }
  // No signal between the fork and the worker's own handlers; nothing of
  // korvel-run's buffered output may be written again by the worker.
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : kStopSignals) sigaddset(&block, s);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The other workers' pipes stay with korvel-run only, so that each
    // worker sees the end of its own.
    for (const Worker& w : slots_) {
      if (w.jobsFd >= 0) ::close(w.jobsFd);
      if (w.resultsFd >= 0) ::close(w.resultsFd);
    }
    ::close(toWorker[1]);
    ::close(fromWorker[0]);
    workerMain(toWorker[0], fromWorker[1], jobs_, inst_, old);
  }
  const int forkError = errno;
  ::close(toWorker[0]);
  ::close(fromWorker[1]);
  if (pid < 0) {
    ::close(toWorker[1]);
    ::close(fromWorker[0]);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    throw std::runtime_error(std::string("cannot start a worker: ") + std::strerror(forkError));
  }
  Worker& w = slots_[slot];
  w.pid = pid;
  w.jobsFd = toWorker[1];
  w.resultsFd = fromWorker[0];
  w.job.reset();
  gChildren[slot].store(pid);
  // A signal that came while the worker was starting.
  if (const int sig = gSignal.load()) ::kill(pid, sig);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

std::optional<JobRecord> WorkerPool::bury(std::size_t slot) {
  Worker& w = slots_[slot];
  if (w.jobsFd >= 0) ::close(w.jobsFd);
  ::close(w.resultsFd);
  w.jobsFd = w.resultsFd = -1;
  // Waited for without reaping first, so that the slot is cleared before
  // the process number can be reused.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(w.pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  gChildren[slot].store(0);
  int wstatus = 0;
  while (::waitpid(w.pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  w.pid = 0;
  if (!w.job) return std::nullopt;
  const PlannedJob& job = jobs_[*w.job];
  w.job.reset();
  // The worker ended inside the job: the job ends as a korvel process
  // would have that died the same way.
  const int exitCode = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  const int signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  return finishJob(job, exitCode, signal, now() - w.started, !gDatabasesKept);
}

template <class Finished>
std::size_t WorkerPool::run(const std::vector<std::size_t>& todo, Finished finished) {
  // A worker that has ended is noticed by its pipe, not by a signal.
  struct sigaction ignore{}, previousPipe{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previousPipe);

  std::deque<std::size_t> queue(todo.begin(), todo.end());
  const std::size_t n = std::min(slots_.size(), queue.size());
  for (std::size_t s = 0; s < n; ++s) start(s);

  auto busy = [&] {
    return std::any_of(slots_.begin(), slots_.end(), [](const Worker& w) { return w.pid != 0; });
  };
  // Sends each idle worker its next job; a worker with nothing left to
  // do, or after a stop signal, has its pipe of jobs closed and ends.
  auto dispatch = [&] {
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      Worker& w = slots_[s];
      if (w.pid == 0 || w.job || w.jobsFd < 0) continue;
      if (queue.empty() || gSignal.load() != 0) {
        ::close(w.jobsFd);
        w.jobsFd = -1;
        continue;
      }
      const std::uint64_t index = queue.front();
      if (!writeAll(w.jobsFd, &index, sizeof index)) {
        // The worker has ended; its pipe says so next.
        ::close(w.jobsFd);
        w.jobsFd = -1;
        continue;
      }
      queue.pop_front();
      w.job = index;
      w.started = now();
    }
  };

  dispatch();
  while (busy()) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> of;
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      if (slots_[s].pid == 0) continue;
      fds.push_back({slots_[s].resultsFd, POLLIN, 0});
      of.push_back(s);
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno != EINTR) throw std::runtime_error(std::string("korvel-run: poll: ") + std::strerror(errno));
      dispatch();  // a stop signal closes the idle workers' pipes
      continue;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      const std::size_t s = of[k];
      Worker& w = slots_[s];
      std::uint32_t size = 0;
      std::string text;
      bool got = readAll(w.resultsFd, &size, sizeof size);
      if (got) {
        text.resize(size);
        got = readAll(w.resultsFd, text.data(), size);
      }
      if (got && w.job) {
        const std::size_t i = *w.job;
        w.job.reset();
        JobRecord r;
        try {
          r = jobRecordFromJson(json::parse(text), "a worker's report");
        } catch (const std::exception& e) {
          r = jobs_[i].record;
          r.status = "internal-error";
          r.message = std::string("korvel-run: unreadable report of a worker: ") + e.what();
        }
        finished(i, r);
        continue;
      }
      // The worker has ended: with nothing to do, after a signal, or
      // inside a job (which it takes with it). A new one takes its place
      // while jobs are left.
      const std::optional<std::size_t> lost = w.job;
      if (std::optional<JobRecord> r = bury(s)) finished(*lost, *r);
      if (!queue.empty() && gSignal.load() == 0) start(s);
    }
    dispatch();
  }
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  return queue.size();
}

}  // namespace

int interruptedBy() { return gSignal.load(); }

JobRecord runJob(const PlannedJob& job, const Installation& inst) {
  if (!inst.inProcess) return spawnJob(job, inst, nullptr);
  const std::vector<PlannedJob> one{job};
  JobRecord out = job.record;
  WorkerPool pool(one, inst, 1);
  pool.run({0}, [&](std::size_t, const JobRecord& r) { out = r; });
  return out;
}

bool keepDatabases(const std::string& paramsDir) {
  if (gDatabasesKept) return true;
  // Read as korvel reads them, each file through its own reader, into a
  // state that is then thrown away; a database that cannot be read is
  // left for every job to meet as korvel alone would.
  keepDatabaseReadings(true);
  const fs::path here = fs::current_path();
  try {
    fs::current_path(paramsDir);
    auto st = std::make_unique<State>();
    readAtomTypes(*st);
    readSpecialPairs(*st);
    int32_t stretches = 0, corrections = 0;
    readStretchFile(*st, stretches);
    readCorrectionFile(*st, corrections);
    for (const char* f : {kTorsionFile, kTorsion4File}) readTorsionDatabase(*st, f);
    for (const char* f : {kBendFile, kBend4File, kBend3File}) readBendDatabase(*st, f);
    readOutOfPlaneDatabase(*st);
    gDatabasesKept = true;
  } catch (const std::exception&) {
    keepDatabaseReadings(false);
  }
  std::error_code ec;
  fs::current_path(here, ec);
  return gDatabasesKept;
}

// ---- progress ----------------------------------------------------------------

Progress::Progress(std::size_t total, std::FILE* out, bool terminal)
    : total_(total), out_(out), terminal_(terminal), start_(now()) {}

void Progress::draw(const std::string& note) {
  const double elapsed = now() - start_;
  std::string left = "?";
  if (done_ > 0) left = clock(elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_));
  if (terminal_) {
    const std::size_t width = 30;
    const std::size_t filled = total_ == 0 ? width : width * done_ / total_;
    std::string bar(filled, '#');
    bar += std::string(width - filled, '.');
    std::fprintf(out_, "\r[%s] %zu/%zu done, %zu failed, %s elapsed, ~%s left%s\033[K", bar.c_str(),
                 done_, total_, failed_, clock(elapsed).c_str(), left.c_str(),
                 note.empty() ? "" : ("  " + note).c_str());
  } else {
    std::fprintf(out_, "korvel-run: %zu/%zu done, %zu failed, %s elapsed, ~%s left%s\n", done_, total_,
                 failed_, clock(elapsed).c_str(), left.c_str(), note.empty() ? "" : ("  " + note).c_str());
  }
  std::fflush(out_);
}

void Progress::finished(const JobRecord& r) {
  ++done_;
  if (r.status != "ok") ++failed_;
  if (!terminal_) {
    std::fprintf(out_, "korvel-run: [%zu/%zu] %s %s (%.2f s)%s\n", done_, total_, r.status.c_str(),
                 r.dir.c_str(), r.seconds, r.message.empty() ? "" : (": " + r.message).c_str());
    std::fflush(out_);
    return;
  }
  if (r.status != "ok") {
    std::fprintf(out_, "\r\033[Kfailed: %s (%s): %s\n", r.dir.c_str(), r.status.c_str(), r.message.c_str());
  }
  draw("");
}

void Progress::update(std::size_t done, std::size_t failed, const std::string& note) {
  if (done == done_ && failed == failed_ && !terminal_) return;  // one line per change off a terminal
  done_ = done;
  failed_ = failed;
  draw(note);
}

void Progress::end() {
  if (terminal_) {
    std::fprintf(out_, "\n");
    std::fflush(out_);
  }
}

std::vector<JobRecord> runLocal(const std::vector<PlannedJob>& jobs, const Installation& inst,
                                int workers, Progress& progress) {
  std::vector<JobRecord> results(jobs.size());
  std::vector<std::size_t> todo;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    results[i] = jobs[i].record;
    if (!jobs[i].done) todo.push_back(i);
  }
  const int n = std::max(1, std::min<int>(workers, static_cast<int>(todo.size())));
  std::vector<std::size_t> unstarted;
  if (inst.inProcess) {
    keepDatabases(inst.params);
    WorkerPool pool(jobs, inst, n);
    const std::size_t left = pool.run(todo, [&](std::size_t i, const JobRecord& r) {
      results[i] = r;
      progress.finished(r);
    });
    unstarted.assign(todo.end() - static_cast<long>(left), todo.end());
  } else {
    // --korvel: a korvel process per job, `n` at a time.
    PassSignalsOn signals(static_cast<std::size_t>(n));
    std::atomic<std::size_t> next{0};
    std::mutex report;
    auto work = [&](std::atomic<pid_t>* slot) {
      for (;;) {
        if (gSignal.load() != 0) return;
        const std::size_t k = next++;
        if (k >= todo.size()) return;
        const std::size_t i = todo[k];
        JobRecord r;
        try {
          r = spawnJob(jobs[i], inst, slot);
        } catch (const std::exception& e) {
          r = jobs[i].record;
          r.status = "not-run";
          r.message = e.what();
        }
        std::lock_guard<std::mutex> lock(report);
        results[i] = r;
        progress.finished(r);
      }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) threads.emplace_back(work, &gChildren[static_cast<std::size_t>(t)]);
    for (auto& t : threads) t.join();
    for (std::size_t k = next.load(); k < todo.size(); ++k) unstarted.push_back(todo[k]);
  }
  if (const int sig = gSignal.load()) {
    for (const std::size_t i : unstarted) {
      JobRecord& r = results[i];
      r.status = "not-run";
      r.message = "korvel-run was stopped by signal " + std::to_string(sig) + " before the job started";
    }
  }
  return results;
}

// ---- plans for array tasks ---------------------------------------------------

json planToJson(const std::vector<PlannedJob>& jobs, const Installation& inst,
                const std::string& resultsDir, int chunk) {
  json list = json::array();
  for (const auto& p : jobs) {
    list.push_back({{"record", toJson(p.record)}, {"path", p.path}, {"first_record", p.firstRecord}, {"done", p.done}});
  }
  return json{{"version", 1},
              {"results", fs::absolute(resultsDir).string()},
              {"korvel", inst.korvel},
              {"in_process", inst.inProcess},
              {"params", inst.params},
              {"chunk", chunk},
              {"jobs", list}};
}

int runPlanTask(const std::string& planPath, int task) {
  json plan;
  try {
    plan = json::parse(readText(planPath));
  } catch (const json::exception& e) {
    throw std::runtime_error("'" + planPath + "' is not valid JSON: " + e.what());
  }
  const std::string where = "'" + planPath + "'";
  Installation inst{plan.value("korvel", std::string()), plan.at("params").get<std::string>(),
                    plan.value("in_process", false)};
  const int chunk = plan.at("chunk").get<int>();
  const json& list = plan.at("jobs");
  std::vector<PlannedJob> jobs;
  for (const auto& j : list) {
    PlannedJob p;
    p.record = jobRecordFromJson(j.at("record"), where);
    p.path = j.at("path").get<std::string>();
    p.firstRecord = j.at("first_record").get<long>();
    p.done = j.value("done", false);
    jobs.push_back(p);
  }
  const std::size_t first = static_cast<std::size_t>(task) * static_cast<std::size_t>(chunk);
  if (task < 0 || chunk < 1 || first >= jobs.size()) {
    throw std::runtime_error("task " + std::to_string(task) + " is outside the plan " + where);
  }
  int failed = 0;
  std::vector<std::size_t> todo;
  for (std::size_t i = first; i < std::min(jobs.size(), first + static_cast<std::size_t>(chunk)); ++i) {
    if (!jobs[i].done) todo.push_back(i);
  }
  auto report = [&](const JobRecord& r) {
    std::printf("%s %s %s\n", r.status.c_str(), r.dir.c_str(), r.message.c_str());
    std::fflush(stdout);
    if (r.status != "ok") ++failed;
  };
  if (inst.inProcess) {
    // One worker runs the task's jobs, the databases read once.
    keepDatabases(inst.params);
    WorkerPool pool(jobs, inst, 1);
    pool.run(todo, [&](std::size_t, const JobRecord& r) { report(r); });
  } else {
    for (const std::size_t i : todo) report(runJob(jobs[i], inst));
  }
  // The task that finds every result in place writes the summary; tasks
  // ending together write the same text, each through its own file.
  std::vector<JobRecord> records;
  for (const auto& p : jobs) {
    std::optional<JobRecord> r;
    try {
      r = readJobRecord(p.path);
    } catch (const std::exception&) {
    }
    if (!r) return failed;
    records.push_back(*r);
  }
  writeSummary(plan.at("results").get<std::string>(), records);
  return failed;
}

// ---- summary -----------------------------------------------------------------

void writeSummary(const std::string& resultsDir, const std::vector<JobRecord>& records) {
  writeTextAtomically((fs::path(resultsDir) / kSummaryFile).string(), summaryCsv(records));
}

void printSummary(const std::vector<JobRecord>& records, std::FILE* out) {
  std::size_t width = 3;
  for (const auto& r : records) width = std::max(width, r.dir.size());
  std::fprintf(out, "%-*s  %-14s %14s %14s %9s\n", static_cast<int>(width), "job", "status",
               "initial kcal", "final kcal", "seconds");
  std::size_t failed = 0;
  for (const auto& r : records) {
    auto energy = [](const std::optional<double>& v) {
      char buf[32] = "-";
      if (v && *v == *v) std::snprintf(buf, sizeof buf, "%.4f", *v);
      return std::string(buf);
    };
    std::fprintf(out, "%-*s  %-14s %14s %14s %9.2f\n", static_cast<int>(width), r.dir.c_str(),
                 r.status.c_str(), energy(r.initialEnergy).c_str(), energy(r.finalEnergy).c_str(),
                 r.seconds);
    if (r.status != "ok") ++failed;
  }
  std::fprintf(out, "%zu job(s), %zu failed\n", records.size(), failed);
}

}  // namespace korvel::tools
