#include "tools/support/tool_run.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace korvel::testing {

namespace {

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "korvel-tools-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd) {
  TempDir capture;
  std::string cmd = "cd " + quote(cwd) + " && " + quote(program);
  for (const auto& a : args) cmd += " " + quote(a);
  cmd += " >" + quote(capture / "out") + " 2>" + quote(capture / "err") + " </dev/null";
  const int rc = std::system(cmd.c_str());
  ToolResult r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = slurp(capture / "out");
  r.err = slurp(capture / "err");
  return r;
}

pid_t spawnTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& cwd) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

std::string deckCards(const std::string& path) {
  std::string text = slurp(path);
  while (!text.empty()) {
    const auto cut = text.find_last_of('\n', text.size() >= 2 ? text.size() - 2 : 0);
    const std::string last = text.substr(cut == std::string::npos ? 0 : cut + 1);
    if (last.find_first_not_of(" \r\n") != std::string::npos) break;
    text.erase(cut == std::string::npos ? 0 : cut + 1);
  }
  return text;
}

std::string exampleJob(const std::string& name) {
  return deckCards(std::string(KORVEL_SOURCE_DIR) + "/examples/" + name);
}

}  // namespace korvel::testing
