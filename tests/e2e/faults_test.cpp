// Faults met by the real binary: run files that cannot be written, signals
// in mid-run, damaged decks and damaged databases. Every case checks the
// status, the message, and that no run file is left ending inside a line.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/alkane.h"
#include "support/run_korvel.h"

namespace korvel::testing {
namespace {

namespace fs = std::filesystem;

const char* const kTextFiles[] = {"output.kl", "outxyz.kl", "xyz_temp.kl", "errout.kl",
                                  "stdout.txt", "stderr.txt"};

// The n-butane example: twelve cards of one job, then the blank card that
// ends the run (line 13).
std::string butane() { return readFile(sourcePath("examples/butane.kl")); }

// Each text file the run left (devices aside) is empty or ends with a line
// end: nothing was cut inside a record.
void expectWholeLines(const RunResult& r) {
  for (const char* name : kTextFiles) {
    const std::string path = r.dir + "/" + name;
    if (!fs::exists(path) || fs::is_symlink(path)) continue;
    const std::string text = readFile(path);
    EXPECT_TRUE(text.empty() || text.back() == '\n')
        << name << " ends inside a line: ..."
        << text.substr(text.size() > 80 ? text.size() - 80 : 0);
  }
}

std::string replaceLine(const std::string& text, int line, const std::string& with) {
  std::vector<std::string> lines = splitLines(text);
  lines.at(static_cast<std::size_t>(line - 1)) = with;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// ---- Write failures --------------------------------------------------------

struct FullDevice {
  const char* file;     // run file that is put on a full device
  std::string deck;     // a deck that writes to it
};

TEST(Faults, EveryRunFileOnAFullDeviceEndsTheRunNamingIt) {
  // Type 29 for atom 1 leaves angle constants missing: errout.kl is written.
  const std::string missing = replaceLine(
      butane(), 6, "   0.00000   0.00000   0.00000   29        1.53000   0.00000   0.00000    1");
  const std::string driven = readFile(sourcePath("examples/butane-drive.kl"));
  const FullDevice cases[] = {{"output.kl", butane()},   {"outxyz.kl", butane()},
                              {"xyz_temp.kl", butane()}, {"errout.kl", missing},
                              {"unit12.kl", driven},     {"stdout.txt", butane()}};
  for (const FullDevice& c : cases) {
    SCOPED_TRACE(c.file);
    RunOptions o;
    o.links = {{c.file, "/dev/full"}};
    RunResult r = runKorvel(c.deck, o);
    EXPECT_EQ(r.status, 2);
    const std::string named = std::string(c.file) == "stdout.txt" ? "console" : c.file;
    EXPECT_NE(r.errors.find("korvel: cannot write to \"" + named + "\": No space left on device"),
              std::string::npos)
        << r.errors;
    // Told once, however many lines were lost.
    EXPECT_EQ(r.errors.find("cannot write", r.errors.find("cannot write") + 1), std::string::npos)
        << r.errors;
    expectWholeLines(r);
  }
}

// ---- Signals ---------------------------------------------------------------

// Starts the binary on a deck of many jobs, sends the signal once the
// console has echoed a few header cards, and waits for the end.
RunResult interrupt(int signal) {
  const std::string job = butane().substr(0, butane().rfind('\n', butane().size() - 2) + 1);
  std::string deck;
  for (int n = 0; n < 400; ++n) deck += job;
  // Lay out the work directory with an empty deck, then put the long one in.
  RunResult r = runKorvel("");
  std::ofstream(r.dir + "/input_temp.kl", std::ios::binary) << deck << "\n";

  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(r.dir.c_str()) != 0) _exit(126);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    execl(KORVEL_BINARY, KORVEL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string console = readFile(r.dir + "/stdout.txt");
    std::size_t echoes = 0;
    for (std::size_t p = console.find("N-BUTANE"); p != std::string::npos;
         p = console.find("N-BUTANE", p + 1)) {
      ++echoes;
    }
    if (echoes >= 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, signal);
  int wstatus = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline + std::chrono::seconds(60)) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the run did not stop";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.console = readFile(r.dir + "/stdout.txt");
  r.errors = readFile(r.dir + "/stderr.txt");
  return r;
}

TEST(Faults, SignalsStopTheRunAtALineBoundary) {
  const std::pair<int, const char*> signals[] = {
      {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [signal, name] : signals) {
    SCOPED_TRACE(name);
    RunResult r = interrupt(signal);
    EXPECT_EQ(r.status, 128 + signal);
    EXPECT_NE(r.errors.find(std::string("korvel: run interrupted by ") + name), std::string::npos)
        << r.errors;
    // Stopped well before the end of the deck, with what was done kept.
    EXPECT_FALSE(r.file("output.kl").empty());
    EXPECT_LT(r.console.size(), 400u * 80u);
    expectWholeLines(r);
  }
}

// ---- Damaged decks -----------------------------------------------------------

struct DeckCase {
  const char* what;
  std::string deck;
  int status;
  std::vector<std::string> message;  // pieces the console message must hold
};

TEST(Faults, DamagedDecksAreRefusedWithAMessageThatSaysWhy) {
  const std::string deck = butane();
  std::string crOnly = deck;
  for (char& c : crOnly) c = c == '\n' ? '\r' : c;
  // Option card asking for one symmetry card; the card follows the coordinates.
  const std::string symmetry =
      replaceLine(replaceLine(deck, 2, "    1                   0   10    1    0    0    0    0    0              0    0"),
                  13, "   1  20 1.00000 0.00000 0.00000 0.00000 1.00000 0.00000 0.00000 0.00000 1.00000") +
      "\n";
  const DeckCase cases[] = {
      {"a NUL byte in a numeric field",
       replaceLine(deck, 1, std::string("N-BUTANE") + std::string(52, ' ') + "   1" + '\0' + " 2  000  0"),
       2,
       {"\"input_temp.kl\", record 1, columns 61-65: \"   1\\x00\" is not a number"}},
      {"carriage returns alone for line ends", crOnly, 2,
       {"\"input_temp.kl\" has lines that end with a carriage return alone"}},
      {"a byte-order mark", "\xEF\xBB\xBF" + deck, 2,
       {"\"input_temp.kl\" begins with a UTF-8 byte-order mark"}},
      {"a symmetry card naming an atom beyond the molecule", symmetry, 3,
       {"\"input_temp.kl\", record 13", "symmetry card 1 names atom 20", "the molecule has 14 atoms"}},
      {"a connected-atom list bonding an atom to itself",
       replaceLine(deck, 3, "    1    2    2    3"), 3,
       {"\"input_temp.kl\", record 3", "connected-atom list 1 bonds atom 2 to itself"}},
      {"an attached pair bonding an atom to itself",
       replaceLine(deck, 4, "    1    1    1    6    1    7    2    8    2    9    3   10    3   11    4   12"),
       3, {"\"input_temp.kl\", record 4", "attached pair 1 bonds atom 1 to itself"}},
  };
  for (const DeckCase& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = runKorvel(c.deck);
    EXPECT_EQ(r.status, c.status);
    for (const std::string& piece : c.message) {
      EXPECT_NE(r.errors.find(piece), std::string::npos) << r.errors;
    }
    expectWholeLines(r);
  }
}

// ---- Driver, orientation, coordinate options and cells ------------------------

// Field `cols` (first column, width) of a card replaced by `text`,
// right-justified as the card formats read it.
std::string setField(std::string card, int first, int width, const std::string& text) {
  card.resize(std::max<std::size_t>(card.size(), static_cast<std::size_t>(first - 1 + width)), ' ');
  std::string field = std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
  card.replace(static_cast<std::size_t>(first - 1), static_cast<std::size_t>(width), field);
  return card;
}

// An example deck (one job and its blank card) with its option card's
// field changed and cards put in before the blank card.
std::string example(const char* name, int first, int width, const std::string& option,
                    const std::vector<std::string>& extra = {}) {
  std::vector<std::string> cards = splitLines(readFile(sourcePath(name)));
  while (!cards.empty() && cards.back().find_first_not_of(' ') == std::string::npos) cards.pop_back();
  cards[1] = setField(cards[1], first, width, option);
  cards.insert(cards.end(), extra.begin(), extra.end());
  cards.push_back("");
  return joinCards(cards);
}

// n-butane from its carbons with the given coordinate option cards in
// place of the example's four (records 6 on).
std::string butaneOptions(const std::vector<std::string>& optionCards, int nx) {
  std::vector<std::string> cards = splitLines(readFile(sourcePath("examples/butane-options.kl")));
  cards.resize(5);
  cards[1] = setField(cards[1], 36, 5, std::to_string(nx));
  cards.insert(cards.end(), optionCards.begin(), optionCards.end());
  cards.push_back("");
  return joinCards(cards);
}

// The crystal example with its cell card (record 15) replaced.
std::string cell(const std::string& card) {
  std::vector<std::string> cards = splitLines(readFile(sourcePath("examples/cyclohexane-crystal.kl")));
  cards.at(14) = card;
  return joinCards(cards);
}

std::string orientation(int ntran, int atom1, int axis1, int atom2, int axis2, int nrots) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%5d%5d%5d%5d%5d%5d%5d%5d%5d", ntran, 0, atom1, 0, axis1, atom2,
                0, axis2, nrots);
  return buf;
}

struct Refusal {
  const char* what;
  std::string deck;
  int status;
  int record;                        // the card named
  std::vector<std::string> message;  // pieces the console message must hold
};

// A driven job of an alkane: its driver card is its last card.
Refusal driven(const char* what, const Alkane& m, int idrive, const std::string& driverCard,
               int iprint, int status, std::vector<std::string> message) {
  auto cards = alkaneJob(m, "ALKANE", {.idrive = idrive}, {driverCard}, iprint);
  const int record = static_cast<int>(cards.size());
  cards.push_back("");
  return {what, joinCards(cards), status, record, std::move(message)};
}

// Cards of the driver, orientation, coordinate options and crystal cell
// that cannot be carried out, or would fill the disk, end the run before
// anything is done with them: the status, the card, its columns, and no
// driven point, scratch record or minimized coordinate written.
TEST(Faults, CardsThatCannotBeCarriedOutAreRefusedNamingTheCardAndColumns) {
  Alkane butane4 = alkane(4);
  butane4.setDihedral(1, 2, 3, 4, 170);
  const Alkane pentane = alkane(5), icosane = alkane(20);
  const Drive d1{1, 2, 3, 4, 60, 180, 60}, back{4, 3, 2, 1, 60, 180, 60};
  const std::string ring = "    1    2    3    4        55   55    0";
  const std::string opt1Twice = coordOptionCard({.nt = 1, .nc = 2, .n1 = 1, .n2 = 1});
  const Refusal cases[] = {
      driven("a driver angle of 1E30", butane4, 1, "    1    2    3    4      1E30  180   10", 4,
             4, {"columns 26-30", "is not a dihedral angle"}),
      driven("a last angle beyond one turn", butane4, -1, "    1    2    3    4        60  400   10",
             4, 4, {"columns 31-35"}),
      driven("an increment of 0.001", butane4, 1, "    1    2    3    4         0  3600.001", 4, 3,
             {"columns 26-40", "360001 points", "at most 10000"}),
      driven("a grid of 361 by 181 points", pentane, 1,
             "    1    2    3    4         0  360    1    2    3    4    5         0  360    2", 4,
             3, {"columns 26-40 and 66-80", "65341 points (361 of the first dihedral times 181 of the second)"}),
      driven("a scan whose listing would fill a disk", icosane, -1,
             "    1    2    3    4         0  360  0.1", 2, 3,
             {"3601 points would list about", "at most 10000000"}),
      driven("the same dihedral twice", butane4, 1, driverCard(d1, &d1), 4, 4,
             {"columns 41-60", "the first one again"}),
      driven("the same dihedral twice, the other way round", butane4, -1, driverCard(d1, &back), 4,
             4, {"columns 41-60", "4-3-2-1"}),
      {"option 2 about a ring bond", example("examples/cyclohexane.kl", 76, 5, "-1", {ring}), 4, 15,
       {"columns 6-15", "the bond 2-3 of the driven dihedral lies in a ring"}},
      {"an orientation plane turn about axis 0",
       example("examples/butane.kl", 56, 5, "2", {orientation(1, 0, 0, 3, 2, 0)}), 4, 13,
       {"columns 21-25", "first axis 0 is not 1, 2 or 3"}},
      {"an orientation plane turn about axis 7",
       example("examples/butane.kl", 56, 5, "2", {orientation(1, 0, 7, 3, 2, 0)}), 4, 13,
       {"columns 21-25", "first axis 7"}},
      {"an orientation group turn about a ring bond",
       example("examples/cyclohexane.kl", 56, 5, "2", {orientation(1, 2, 1, 0, 0, 1), "     30.00"}),
       4, 15, {"columns 1-5 and 11-15", "the bond 1-2 lies in a ring"}},
      {"a cell edge of 0",
       cell("   0.00000   7.20000   8.10000  90.00000 104.50000  90.00000    1"), 4, 15,
       {"cell edge a 0 (columns 1-10)"}},
      {"a cell edge of 1E-30",
       cell("     1E-30   7.20000   8.10000  90.00000 104.50000  90.00000    1"), 4, 15,
       {"(columns 1-10)"}},
      {"a negative cell edge",
       cell("   6.80000  -7.20000   8.10000  90.00000 104.50000  90.00000    1"), 4, 15,
       {"cell edge b -7.2 (columns 11-20)"}},
      {"a cell angle of 1E30 degrees",
       cell("   6.80000   7.20000   8.10000  90.00000  1.0E+030  90.00000    1"), 4, 15,
       {"cell angle beta 1e+30 (columns 41-50), not between 0 and 180 degrees"}},
      {"coordinate option 1 with n2 = n1", butaneOptions({opt1Twice}, 1), 4, 6,
       {"coordinate option card 1 (option 1)", "n2 (columns 16-20) is the atom n1 again"}},
      {"a new bond of 9.999 A",
       butaneOptions({coordOptionCard({.nt = 3, .nc = 1, .n1 = 2, .n2 = 3, .r1 = 9.999})}, 1), 4,
       6, {"r1 (columns 56-60) is 9.999 A"}},
      {"option 6 stretching a bond to 9.999 A",
       butaneOptions({coordOptionCard({.nt = 6, .nc = 4, .n1 = 3, .rnc = 9.999})}, 1), 4, 6,
       {"rnc (columns 51-55) is 9.999 A"}},
      {"option 9 on a carbon of a list",
       butaneOptions({coordOptionCard({.nt = 9, .nc = 2, .n1 = 1, .n2 = 3})}, 1), 4, 6,
       {"the bond from atom nc 2 to n1 1 is given already by connected-atom list 1"}},
      {"a negative number of option cards", butaneOptions({}, -1), 3, 2,
       {"columns 36-40", "coordinate option cards -1 is below zero"}},
      {"a fifth bound atom made by an option",
       butaneOptions({coordOptionCard({.nt = 3, .nc = 1, .n1 = 2, .n2 = 3}),
                      coordOptionCard({.nt = 1, .nc = 1, .n1 = 2, .n2 = 5})},
                     2),
       4, 7, {"coordinate option card 2 (option 1)", "atom nc 1 (columns 6-10) has 4 bound atoms already", "at most 4"}},
      {"a new atom on top of another",
       butaneOptions({coordOptionCard({.nt = 4, .nc = 1, .n1 = 2}),
                      coordOptionCard({.nt = 4, .nc = 1, .n1 = 2})},
                     2),
       4, 7, {"coordinate option card 2 (option 4)", "its new atom 6 0.000 A from atom 5", "two atoms cannot be at one place"}},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = runKorvel(c.deck);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_NE(r.errors.find("\"input_temp.kl\", record " + std::to_string(c.record)), std::string::npos)
        << r.errors;
    for (const std::string& piece : c.message) {
      EXPECT_NE(r.errors.find(piece), std::string::npos) << piece << "\n" << r.errors;
    }
    // What was listed before the card stays (the option card comes before
    // the listing starts).
    if (c.record > 2) {
      EXPECT_NE(r.file("output.kl").find("INITIAL ATOMIC COORDINATES"), std::string::npos);
    }
    EXPECT_EQ(r.file("output.kl").find("FINAL STERIC ENERGY"), std::string::npos);
    EXPECT_EQ(r.file("unit12.kl"), "");
    EXPECT_EQ(r.file("xyz_temp.kl"), "");
    expectWholeLines(r);
  }
}

// ---- Damaged databases -------------------------------------------------------

TEST(Faults, DamagedDatabasesAreRefusedNamingTheFileAndRecord) {
  const std::string str = readFile(sourcePath("params/db-str.klv"));
  const std::string atm = readFile(sourcePath("params/db-atm.klv"));
  std::string vdw = readFile(sourcePath("params/db-vdw.klv"));
  vdw = "   -1" + vdw.substr(vdw.find('\n'));
  // Cut inside the last record's third value; no line end follows it.
  const std::size_t lastLine = str.rfind('\n', str.size() - 2) + 1;
  const std::size_t strRecords = splitLines(str).size();
  const std::string cutStr = str.substr(0, lastLine + 30);
  const std::string cutAtm = atm.substr(0, atm.rfind('\n', atm.size() - 2) + 1 + 40);

  const std::pair<std::string, std::string> damaged[][1] = {
      {{"db-str.klv", cutStr}}, {{"db-atm.klv", cutAtm}}, {{"db-vdw.klv", vdw}}};
  const std::vector<std::string> messages[] = {
      {"\"db-str.klv\", record " + std::to_string(strRecords) + ", columns 26-33",
       "the file ends inside the record"},
      {"\"db-atm.klv\", record 100, columns 39-46", "the file ends inside the record"},
      {"\"db-vdw.klv\", record 1", "the record count -1 is below zero"}};
  for (std::size_t k = 0; k < std::size(damaged); ++k) {
    SCOPED_TRACE(damaged[k][0].first);
    RunOptions o;
    o.files = {damaged[k][0]};
    RunResult r = runKorvel(butane(), o);
    EXPECT_EQ(r.status, 2);
    for (const std::string& piece : messages[k]) {
      EXPECT_NE(r.errors.find(piece), std::string::npos) << r.errors;
    }
    expectWholeLines(r);
  }
  // The same last record with its line end read as before: a complete file
  // whose final line is short is still read as padded with blanks.
  RunOptions whole;
  whole.files = {{"db-str.klv", str.substr(0, lastLine + 30) + "\n"}};
  EXPECT_NE(runKorvel(butane(), whole).status, 2);
}

}  // namespace
}  // namespace korvel::testing
