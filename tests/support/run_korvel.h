#pragma once
// Runs the real korvel binary on a deck in a fresh temporary directory
// that holds the shipped databases, and collects what it wrote.
#include <string>
#include <vector>

namespace korvel::testing {

struct RunResult {
  int status = -1;
  std::string console;   // standard output
  std::string errors;    // standard error
  std::string dir;       // the work directory (kept for inspection)

  std::string file(const std::string& name) const;
  std::vector<std::string> lines(const std::string& name) const;
  bool exists(const std::string& name) const;
};

struct RunOptions {
  bool withDatabases = true;
  std::vector<std::string> omit;                       // database files left out
  std::vector<std::pair<std::string, std::string>> files;  // extra or replacement files
  // Names in the work directory made symbolic links to a target (such as
  // "/dev/full"); "stdout.txt" and "stderr.txt" redirect the console.
  std::vector<std::pair<std::string, std::string>> links;
};

// deck: the contents of "input_temp.kl" (nullptr-like empty optional: no deck).
RunResult runKorvel(const std::string& deck, const RunOptions& options = {});
RunResult runKorvelNoDeck(const RunOptions& options = {});

// Paths of the example decks in examples/, sorted.
std::vector<std::string> exampleDecks();

// Path of a file in the source tree.
std::string sourcePath(const std::string& relative);
std::string readFile(const std::string& path);
std::vector<std::string> splitLines(const std::string& text);

}  // namespace korvel::testing
