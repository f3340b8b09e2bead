#pragma once
// Splits a deck into its jobs with korvel's own deck reader: stage 1 is
// run job after job (all of a job's cards are read in stage 1), and the
// records each job consumed become that job's own deck.
#include <string>
#include <vector>

namespace korvel::tools {

struct DeckJob {
  int number = 0;         // 1-based job number in the deck
  std::string title;      // columns 1-60 of the header card, trimmed
  long firstRecord = 0;   // deck records of the job, 1-based, inclusive
  long lastRecord = 0;
  std::string cards;      // those records, then a blank card ending the run
  // Non-empty when stage 1 stopped on this job: the job then holds its
  // records up to the next record from which a whole job reads (or the
  // rest of the deck), so that korvel meets the same error when it runs
  // it and the jobs after it still run as their own.
  std::string stage1Error;
};

// Reads the deck and splits it. paramsDir holds the databases that stage 1
// reads. Throws std::runtime_error when the deck cannot be read. Changes
// the working directory while it runs (the databases are opened by name),
// so it must run before any other thread starts.
std::vector<DeckJob> splitDeck(const std::string& deckPath, const std::string& paramsDir);

}  // namespace korvel::tools
