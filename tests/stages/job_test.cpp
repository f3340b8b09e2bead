// Whole jobs from deck to final report: every example deck minimizes to
// a true minimum, the final report recomputes the minimizer's energy, and
// the punched coordinates read back as a deck reproduce it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "support/gradient.h"
#include "main/run.h"
#include "minimize/minimize.h"
#include "support/run_korvel.h"

namespace fs = std::filesystem;

namespace korvel::testing {
namespace {

int field(const std::string& card, std::size_t col, std::size_t width) {
  if (card.size() < col) return 0;
  const std::string f = card.substr(col - 1, width);
  return std::atoi(f.c_str());
}

// Energies printed after a label: every "label   value" on the listing.
std::vector<double> printed(const std::vector<std::string>& lines, const std::string& label) {
  std::vector<double> v;
  for (const auto& l : lines) {
    const auto p = l.find(label);
    if (p != std::string::npos && l.find("MINIMIZED") == std::string::npos) v.push_back(std::atof(l.c_str() + p + label.size()));
  }
  return v;
}

// One job of a deck: where its coordinate cards are and what they hold.
struct JobLayout {
  std::size_t header = 0;      // index of the header card
  std::size_t coords = 0;      // index of the first coordinate card
  int natoms = 0;
  std::string title;           // columns 1-60 of the header
  bool onePerCard = false;
  bool plain = true;           // no coordinate options or crystal coordinates, no centre-of-mass punching
};

// The jobs of a deck, from the counts of their header and option cards.
// Cards after the coordinates (symmetry, restrictions, constants) are left
// where they are; the next header is found by the atom count field.
std::vector<JobLayout> jobsOf(const std::vector<std::string>& deck) {
  std::vector<JobLayout> jobs;
  std::size_t k = 0;
  while (k < deck.size()) {
    const std::string& h = deck[k];
    const int natoms = field(h, 61, 5);
    if (natoms <= 2) break;
    JobLayout j;
    j.header = k;
    j.natoms = natoms;
    j.title = h.substr(0, 60);
    j.title.resize(60, ' ');
    j.onePerCard = field(h, 71, 1) != 0;
    const std::string& opt = deck[k + 1];
    const int ncon = field(opt, 1, 5), natt = field(opt, 26, 5), nx = field(opt, 36, 5),
              itrans = field(opt, 41, 5), label = field(opt, 46, 5), ielec = field(opt, 51, 5),
              ncalc = field(opt, 56, 5);
    // Coordinate options and crystal coordinates would be applied a second
    // time to the punched Cartesian coordinates.
    j.plain = nx == 0 && ncalc != 1 && ncalc != 3 && itrans <= 1 && field(h, 72, 1) == 0;
    std::size_t c = k + 2 + static_cast<std::size_t>(label);
    if (ielec == 3) c += static_cast<std::size_t>((natoms + 7) / 8);
    c += static_cast<std::size_t>(ncon);
    if (natt != 0) c += static_cast<std::size_t>(j.onePerCard ? natt : (natt + 7) / 8);
    j.coords = c;
    jobs.push_back(j);
    // The next job's header: the first card after the coordinates whose
    // atom count field and option card make sense is not knowable in
    // general; the examples end each job at its coordinates or at cards
    // whose columns 61-65 are blank.
    k = c + static_cast<std::size_t>(j.onePerCard ? natoms : (natoms + 1) / 2);
    while (k < deck.size() && field(deck[k], 61, 5) <= 2 && !deck[k].empty()) ++k;
  }
  return jobs;
}

// The stage-2 coordinate lines of each job on the punch file: after the
// title card of "(30A2,2I5)", one line per atom.
std::vector<std::vector<std::string>> punchedCoordinates(const std::vector<std::string>& punch,
                                                         const std::vector<JobLayout>& jobs) {
  std::vector<std::vector<std::string>> out;
  std::size_t k = 0;
  for (const JobLayout& j : jobs) {
    // Leading cards of stage 1 come first: find the title card that
    // carries the atom count in 61-65 and is followed by the atoms.
    std::vector<std::string> lines;
    // Coordinate options change the number of atoms: the title card is the
    // one of 70 columns that starts with the job's title.
    for (std::size_t t = k + 1; t < punch.size(); ++t) {
      if (punch[t].size() != 70 || punch[t].compare(0, 60, j.title) != 0) continue;
      const int n = field(punch[t], 61, 5);
      if (j.plain && n != j.natoms) continue;
      if (t + static_cast<std::size_t>(n) >= punch.size() + 1) break;
      for (int i = 0; i < n; ++i) lines.push_back(punch[t + 1 + static_cast<std::size_t>(i)]);
      k = t + static_cast<std::size_t>(n);
      break;
    }
    out.push_back(lines);
  }
  return out;
}

// The deck with every job's coordinates replaced by the punched ones and
// its initial-energy flag set, without the closing blank card.
std::string readBackDeck(std::vector<std::string> deck, const std::vector<JobLayout>& jobs,
                         const std::vector<std::vector<std::string>>& coords) {
  for (std::size_t n = 0; n < jobs.size(); ++n) {
    const JobLayout& j = jobs[n];
    std::string& h = deck[j.header];
    if (h.size() < 72) h.resize(72, ' ');
    h[71] = '1';
    const auto& lines = coords[n];
    const int cards = j.onePerCard ? j.natoms : (j.natoms + 1) / 2;
    for (int c = 0; c < cards; ++c) {
      std::string card;
      if (j.onePerCard) {
        card = lines[static_cast<std::size_t>(c)].substr(0, 35);
      } else {
        card = lines[static_cast<std::size_t>(2 * c)].substr(0, 35);
        if (2 * c + 1 < j.natoms) {
          card.resize(40, ' ');
          card += lines[static_cast<std::size_t>(2 * c + 1)].substr(0, 35);
        }
      }
      deck[j.coords + static_cast<std::size_t>(c)] = card;
    }
  }
  while (!deck.empty() && deck.back().find_first_not_of(' ') == std::string::npos) deck.pop_back();
  std::string text;
  for (const auto& l : deck) text += l + "\n";
  return text;
}

// Runs a deck in this process in a fresh directory with the databases;
// the state keeps the last job's molecule (the deck has no closing card,
// so the run ends at the end of the file before reading another header).
std::unique_ptr<State> runInProcess(const std::string& deck) {
  std::string dir = (fs::temp_directory_path() / "korvel-inproc-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return nullptr;
  for (const auto& e : fs::directory_iterator(sourcePath("params"))) {
    const std::string name = e.path().filename().string();
    if (name.rfind("db-", 0) == 0 || name.rfind("d-", 0) == 0) fs::copy_file(e.path(), dir + "/" + name);
  }
  std::ofstream(dir + "/input_temp.kl") << deck;
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  auto st = std::make_unique<State>();
  const int status = runProgram(*st);
  fs::current_path(here);
  EXPECT_EQ(status, 0);
  return st;
}

TEST(Job, EveryExampleMinimizesAndItsPunchedCoordinatesReadBack) {
  const auto decks = exampleDecks();
  ASSERT_FALSE(decks.empty());
  for (const std::string& path : decks) {
    SCOPED_TRACE(path);
    const std::string text = readFile(path);
    RunResult r = runKorvel(text);
    ASSERT_EQ(r.status, 0) << r.errors;
    // A driven job minimizes with restraints and punches one point per
    // angle: the driver's own tests check those decks.
    const auto deckLines = splitLines(text);
    if (deckLines.size() > 1 && field(deckLines[1], 76, 5) != 0) continue;
    const auto listing = r.lines("output.kl");
    const auto minimized = printed(listing, "* * * * * ENERGY IS");
    const auto finals = printed(listing, "FINAL STERIC ENERGY IS");
    ASSERT_FALSE(finals.empty());
    ASSERT_EQ(minimized.size(), finals.size());
    for (std::size_t n = 0; n < finals.size(); ++n) EXPECT_NEAR(minimized[n], finals[n], 1.5e-4);

    // Every job's coordinates go to the coordinate file as to the punch file.
    const auto jobs = jobsOf(splitLines(text));
    const auto punched = punchedCoordinates(r.lines("outxyz.kl"), jobs);
    std::vector<std::string> all;
    for (const auto& p : punched) all.insert(all.end(), p.begin(), p.end());
    EXPECT_EQ(r.lines("xyz_temp.kl"), all);

    bool plain = true;
    for (const auto& j : jobs) plain = plain && j.plain;
    if (!plain || jobs.size() != finals.size()) continue;
    // Read back: the initial energy of the punched geometry is the final
    // energy, and that geometry is a minimum.
    RunResult back = runKorvel(readBackDeck(splitLines(text), jobs, punched));
    ASSERT_EQ(back.status, 0) << back.errors;
    const auto initial = printed(back.lines("output.kl"), "INITIAL STERIC ENERGY IS");
    ASSERT_EQ(initial.size(), finals.size());
    for (std::size_t n = 0; n < finals.size(); ++n) EXPECT_NEAR(initial[n], finals[n], 2e-4);
    // The last job's gradient, from the molecule as it stands after the run.
    auto st = runInProcess(readBackDeck(splitLines(text), jobs, punched));
    ASSERT_NE(st, nullptr);
    const double rms = rmsGradient(*st);
    std::cout << "[ RMS      ] " << fs::path(path).filename().string()
              << ": RMS gradient of the final geometry " << rms << " kcal/mol/A\n";
    EXPECT_LT(rms, 0.05);
  }
}

}  // namespace
}  // namespace korvel::testing
