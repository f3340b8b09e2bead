#include "run/split.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "format/files.h"
#include "main/run.h"
#include "model/run_end.h"
#include "model/state.h"
#include "stages/stages.h"

namespace fs = std::filesystem;

namespace korvel::tools {

namespace {

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Stage 1 opens the databases by name in the current directory.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
  }
  ~InDirectory() {
    std::error_code ec;
    fs::current_path(previous_, ec);
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path previous_;
};

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "korvel-split-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Stage 1 is run for where each job's cards end and for the errors that
// stop it; what it writes is dropped unformatted (formatting the listing
// would be most of the cost of cutting a deck).
void connectOutputs(State& st) {
  st.units.connectOutput(kConsole, OutputFile::discard("console"));
  st.units.connectOutput(16, OutputFile::discard(kListingFile));
  st.units.connectOutput(7, OutputFile::discard(kPunchFile));
  st.units.connectOutput(kCoordUnit, OutputFile::discard(kCoordFile));
  st.units.connectOutput(kErrorUnit, OutputFile::discard(kErrorFile));
}

}  // namespace

std::vector<DeckJob> splitDeck(const std::string& deckPath, const std::string& paramsDir) {
  std::string text;
  {
    std::ifstream in(deckPath, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read the deck '" + deckPath + "'");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read the deck '" + deckPath + "'");
    text = s.str();
  }
  // The same records korvel will see, for cutting the jobs out.
  std::vector<std::string> records;
  {
    InputFile all = InputFile::fromText(deckPath, text);
    std::string r;
    while (all.next(r)) records.push_back(r);
  }
  auto cardsOf = [&](long first, long last) {
    std::string cards;
    for (long r = first; r <= last; ++r) cards += records[static_cast<std::size_t>(r - 1)] + "\n";
    return cards + "\n";  // a blank card ends the job's run
  };

  const std::string params = fs::absolute(paramsDir).string();
  ScratchDir scratch;
  InDirectory here(params);

  // Reads jobs from record `from` (1-based) on with a fresh stage 1, until
  // the deck ends or a job is refused. Returns the jobs read; `failed` is
  // set to the refused job, its extent still open.
  struct Pass {
    std::vector<DeckJob> jobs;
    std::optional<DeckJob> failed;
    long failedAt = 0;  // the deck record stage 1 stopped on
  };
  auto readFrom = [&](long from, bool oneJob) {
    Pass pass;
    std::string tail;
    for (long r = from; r <= static_cast<long>(records.size()); ++r) {
      tail += records[static_cast<std::size_t>(r - 1)] + "\n";
    }
    auto st = std::make_unique<State>();
    clcom(*st);
    st->units.connectInput(5, InputFile::fromText(deckPath, tail));
    st->units.connectScratch(12, ScratchFile::create(scratch.path() + "/" + kScratchFile));
    st->blank.inp = 5;
    st->blank.iout = 16;
    st->blank.ipun = 7;
    st->ddrive.iscr = 12;
    InputFile& deck = st->units.in(5);
    const long offset = from - 1;
    for (;;) {
      DeckJob job;
      job.firstRecord = deck.record() + 1 + offset;
      if (job.firstRecord <= static_cast<long>(records.size())) {
        job.title = trimmed(records[static_cast<std::size_t>(job.firstRecord - 1)].substr(0, 60));
      }
      connectOutputs(*st);
      try {
        int32_t link = 1;
        ce1(*st, link);
        job.lastRecord = deck.record() + offset;
      } catch (const RunEnd& end) {
        // Status 0: the end of the deck, a blank header card, or the data
        // error of a symmetry card; only the last one read past the header.
        if (end.status() == kStatusNormal) {
          if (deck.record() + offset > job.firstRecord) {
            job.lastRecord = deck.record() + offset;
            pass.jobs.push_back(job);
          }
          break;
        }
        job.stage1Error = end.what();
        if (job.stage1Error.empty()) job.stage1Error = "stage 1 stopped";
      } catch (const std::exception& e) {
        job.stage1Error = e.what();
      }
      if (!job.stage1Error.empty()) {
        pass.failedAt = std::max(job.firstRecord, deck.record() + offset);
        pass.failed = job;
        break;
      }
      pass.jobs.push_back(job);
      if (oneJob) break;
    }
    st->units.closeAll();
    return pass;
  };

  std::vector<DeckJob> jobs;
  long from = 1;
  while (from <= static_cast<long>(records.size())) {
    Pass pass = readFrom(from, false);
    for (auto& j : pass.jobs) jobs.push_back(j);
    if (!pass.failed) break;
    // Stage 1 refused a job part-way. Its cards cannot be counted, so the
    // next job is the first record after the refused one from which a
    // whole job reads; a blank card there ends the deck. The refused job
    // keeps the records in between, and korvel meets the same error when
    // it runs it. Without such a record the job keeps the rest.
    DeckJob failed = *pass.failed;
    long next = 0;
    bool ended = false;
    for (long r = pass.failedAt + 1; r <= static_cast<long>(records.size()); ++r) {
      if (trimmed(records[static_cast<std::size_t>(r - 1)]).empty()) {
        next = r;
        ended = true;
        break;
      }
      const Pass probe = readFrom(r, true);
      if (!probe.failed && !probe.jobs.empty()) {
        next = r;
        break;
      }
    }
    failed.lastRecord = next > 0 ? next - 1 : static_cast<long>(records.size());
    jobs.push_back(failed);
    if (next == 0 || ended) break;
    from = next;
  }
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    jobs[k].number = static_cast<int>(k) + 1;
    jobs[k].cards = cardsOf(jobs[k].firstRecord, jobs[k].lastRecord);
  }
  return jobs;
}

}  // namespace korvel::tools
