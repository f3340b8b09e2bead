#include "forcefield/databases.h"

#include <cstring>
#include <exception>
#include <map>
#include <vector>

#include "format/record.h"
#include "forcefield/keys.h"
#include "model/run_end.h"

namespace korvel {

namespace {

// A kept reading: the bytes each read stored, in order, and for checked
// readings the file it was made from.
struct KeptReading {
  std::vector<std::string> reads;
  std::unique_ptr<InputFile> text;
};

// The kept readings by file name, when readings are kept; checked: each
// is replayed only while its file's text is unchanged.
struct KeptReadings {
  bool keep = false, checked = false;
  std::map<std::string, KeptReading> files;
};

KeptReadings& kept() {
  static KeptReadings k;
  return k;
}

std::size_t refSize(const Ref& r) {
  switch (r.kind()) {
    case Ref::Kind::Int32: return sizeof(int32_t);
    case Ref::Kind::Int16: return sizeof(int16_t);
    case Ref::Kind::Real: return sizeof(float);
    case Ref::Kind::Text: return static_cast<std::size_t>(r.len());
  }
  return 0;
}

// The bytes the destinations hold, one after another.
std::string storedBytes(std::span<const Ref> items) {
  std::string bytes;
  for (const Ref& r : items) bytes.append(static_cast<const char*>(r.ptr()), refSize(r));
  return bytes;
}

}  // namespace

void keepDatabaseReadings(bool keep) {
  kept().keep = keep;
  kept().checked = false;
  kept().files.clear();
}

void keepCheckedDatabaseReadings() {
  kept().keep = true;
  kept().checked = true;
  kept().files.clear();
}

DatabaseFile::DatabaseFile(const std::string& path) : path_(path) {
  const auto found = kept().keep ? kept().files.find(path) : kept().files.end();
  if (found != kept().files.end() && !kept().checked) {
    replay_ = &found->second.reads;
    return;
  }
  in_ = std::make_unique<InputFile>(InputFile::open(path));
  in_->refuseCutLastRecord();
  if (found != kept().files.end() && found->second.text && in_->sameText(*found->second.text)) {
    replay_ = &found->second.reads;
    in_.reset();
  }
}

DatabaseFile::~DatabaseFile() {
  // Only a whole reading is kept: one that ended the run stopped midway.
  if (in_ && kept().keep && std::uncaught_exceptions() == 0) {
    KeptReading& k = kept().files[path_];
    k.reads = std::move(recording_);
    k.text = kept().checked ? std::move(in_) : nullptr;
  }
}

template <class Read>
void DatabaseFile::take(std::span<const Ref> items, Read readFromFile) {
  if (replay_ == nullptr) {
    readFromFile(*in_);
    if (kept().keep) recording_.push_back(storedBytes(items));
    ++next_;
    return;
  }
  // A replay takes the same reads in the same order as the reading it
  // repeats; anything else is a defect of the reader.
  if (next_ >= replay_->size() || (*replay_)[next_].size() != storedBytes(items).size()) {
    throw RunEnd(kStatusInternal, "korvel: internal error: the kept reading of " + path_ +
                                      " does not match read " + std::to_string(next_ + 1));
  }
  const std::string& bytes = (*replay_)[next_++];
  std::size_t at = 0;
  for (const Ref& r : items) {
    std::memcpy(r.ptr(), bytes.data() + at, refSize(r));
    at += refSize(r);
  }
}

void DatabaseFile::read(std::string_view format, std::span<const Ref> items) {
  take(items, [&](InputFile& in) { korvel::read(in, format, items); });
}

void DatabaseFile::readFree(std::span<const Ref> items) {
  take(items, [&](InputFile& in) { korvel::readFree(in, items); });
}

std::string DatabaseFile::place() const {
  return in_ ? cardPlace(*in_, in_->record()) : "\"" + path_ + "\", record " + std::to_string(next_);
}

void readAtomTypes(State& st) {
  DatabaseFile in(kAtomTypeFile);
  in.readFree({});  // title record
  Table<int32_t, kMaxTypes> indsp;
  for (int n = 1; n <= kMaxTypes; ++n) {
    in.read("(4X,A2,24X,3F8.3,2X,I2)",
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
    file.read("(8X,I2,1X,I2,4X,2F8.3)", {Ref(t1), Ref(t2), Ref(h.epshb(i)), Ref(h.rvhb(i))});
    h.khb(i) = static_cast<int16_t>(pairKey(t1, t2));
  }
}

CountedFile::CountedFile(const std::string& path, int capacity, std::span<const Ref> extra)
    : file_(path) {
  int32_t n = 0;
  std::vector<Ref> items{Ref(n)};
  items.insert(items.end(), extra.begin(), extra.end());
  file_.readFree(items);
  if (n > capacity) {
    refuseCapacity(file_.place(), "the file announces " + std::to_string(n) +
                                      " records; the table holds " + std::to_string(capacity));
  }
  // A count below zero is no count of records: the file is damaged, and
  // reading it as an empty table would lose its parameters without a word.
  if (n < 0) {
    throw RunEnd(kStatusReadError, "korvel: read error in " + file_.place() +
                                       ": the record count " + std::to_string(n) +
                                       " is below zero");
  }
  if (n != 0) file_.readFree({});  // column headings
  count_ = n;
}

void zparam(State& st) { st.param = Param{}; }

}  // namespace korvel
