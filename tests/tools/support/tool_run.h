#pragma once
// Runs the tools' binaries as a user would and collects what they said.
#include <sys/types.h>

#include <string>
#include <vector>

namespace korvel::testing {

struct ToolResult {
  int status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args` (each quoted for the shell) in `cwd`.
ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd = ".");

// A fresh temporary directory, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void writeText(const std::string& path, const std::string& text);

// Starts `program` with `args` in `cwd` without waiting for it, its output
// discarded; the caller signals and reaps the process.
pid_t spawnTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& cwd);

// The cards of a deck file without the blank cards that end it.
std::string deckCards(const std::string& path);

// The cards of an example deck without the blank card that ends it.
std::string exampleJob(const std::string& name);

}  // namespace korvel::testing
