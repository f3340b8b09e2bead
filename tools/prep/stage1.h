#pragma once
// korvel's own stage 1, run inside korvel-prep on a job's cards: the same
// deck reader, structure builders and constant assignment as korvel, on
// the databases of a parameter directory. It tells which constants korvel
// would ask to be read in, and checks a finished job.
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace korvel::prep {

// A constant korvel reports as missing ("MUST BE READ IN"), with the
// atoms (deck numbers) of the first place it was reported.
struct Missing {
  enum class Kind { Torsion, Bend, OutOfPlane, Stretch };
  Kind kind = Kind::Torsion;
  int ring = 0;                 // 3 or 4: the key belongs to a small-ring table
  std::array<int, 4> types{};   // torsion a b c d; bend a b c (centre b); out-of-plane centre, atom; stretch t1 t2
  std::array<int, 4> atoms{};   // the same positions, deck atom numbers (stretch: 0)
  int j = 0;                    // bend: the J korvel asked for (0: the whole key)
  // bend with j != 0: the database entry's own K(B) and K(SB), kept on the card
  float entryKb = 0, entryKsb = 0;
};

// What stage 1 said about a job.
struct Stage1Report {
  std::vector<Missing> missing;       // each key once, in the order reported
  std::vector<std::string> errors;    // other error lines of the listing
  std::string stop;                   // the message of a run-ending error, if any
};

// Database facts the estimator and the capacity checks need.
struct DatabaseFacts {
  std::array<int, 100> typeClass{};   // class code of each type (1 linear, 2 trigonal)
  std::array<std::string, 100> symbol{};
  int torsions = 0, torsions4 = 0, bends = 0, bends4 = 0, bends3 = 0, outOfPlane = 0, stretches = 0;
};

class Stage1 {
 public:
  // Reads every database of paramsDir once (the readings are kept and
  // replayed for each job). Throws std::runtime_error naming a database
  // that cannot be read.
  explicit Stage1(const std::string& paramsDir);
  ~Stage1();
  Stage1(const Stage1&) = delete;
  Stage1& operator=(const Stage1&) = delete;

  // Runs stage 1 on one job's cards (they must end after the job; no
  // driver card).
  Stage1Report run(const std::string& cards) const;
  const DatabaseFacts& facts() const { return facts_; }

 private:
  DatabaseFacts facts_;
};

}  // namespace korvel::prep
