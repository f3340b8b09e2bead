#include "support/run_korvel.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "format/run_files.h"

namespace fs = std::filesystem;

namespace korvel::testing {

namespace {

std::string makeWorkDir() {
  std::string tmpl = (fs::temp_directory_path() / "korvel-test-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

RunResult run(const std::string* deck, const RunOptions& options) {
  RunResult r;
  r.dir = makeWorkDir();
  if (options.withDatabases) {
    for (const char* db : kDatabaseFiles) {
      bool omitted = false;
      for (const auto& o : options.omit) omitted = omitted || o == db;
      const std::string shipped = sourcePath(std::string("params/") + db);
      if (!omitted && fs::exists(shipped)) fs::copy_file(shipped, r.dir + "/" + db);
    }
  }
  for (const auto& [name, text] : options.files) writeFile(r.dir + "/" + name, text);
  for (const auto& [name, target] : options.links) fs::create_symlink(target, r.dir + "/" + name);
  if (deck != nullptr) writeFile(r.dir + "/input_temp.kl", *deck);
  const std::string cmd = "cd '" + r.dir + "' && '" KORVEL_BINARY "' >stdout.txt 2>stderr.txt";
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  // A console redirected to a device is not read back (/dev/full reads
  // zeros without end).
  const auto readBack = [&](const std::string& name) {
    const std::string path = r.dir + "/" + name;
    return fs::is_symlink(path) ? std::string() : readFile(path);
  };
  r.console = readBack("stdout.txt");
  r.errors = readBack("stderr.txt");
  return r;
}

}  // namespace

std::string RunResult::file(const std::string& name) const { return readFile(dir + "/" + name); }

std::vector<std::string> RunResult::lines(const std::string& name) const {
  return splitLines(file(name));
}

bool RunResult::exists(const std::string& name) const { return fs::exists(dir + "/" + name); }

RunResult runKorvel(const std::string& deck, const RunOptions& options) {
  return run(&deck, options);
}

RunResult runKorvelNoDeck(const RunOptions& options) { return run(nullptr, options); }

std::vector<std::string> exampleDecks() {
  std::vector<std::string> decks;
  for (const auto& entry : fs::directory_iterator(sourcePath("examples"))) {
    if (entry.path().extension() == ".kl") decks.push_back(entry.path().string());
  }
  std::sort(decks.begin(), decks.end());
  return decks;
}

std::string sourcePath(const std::string& relative) {
  return std::string(KORVEL_SOURCE_DIR) + "/" + relative;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

}  // namespace korvel::testing
