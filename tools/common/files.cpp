#include "common/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace korvel::tools {

void writeTextAtomically(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write '" + path + "'");
    }
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    fs::remove(tmp, ec);
    throw std::runtime_error("cannot write '" + path + "': " + ec.message());
  }
}

namespace {

// Writes all of `text` to the descriptor; false with errno set on failure.
bool writeAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void cannotWrite(const std::string& path, int err) {
  throw std::runtime_error("cannot write '" + path + "': " + std::strerror(err));
}

}  // namespace

// The descriptor a name stands for: /dev/stdout, /dev/stderr, /dev/fd/N
// and /proc/self/fd/N are this process's own descriptors, written as a
// shell redirection would (reopening or replacing what they lead to would
// cut an appended file or lose a pipe); -1 for other names.
static int descriptorOf(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* dir : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string d = dir;
    if (path.rfind(d, 0) != 0 || path.size() == d.size()) continue;
    const std::string n = path.substr(d.size());
    if (n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(n);
  }
  return -1;
}

void writeOutputFile(const std::string& path, const std::string& text) {
  if (path.empty()) throw std::runtime_error("no output file named");
  if (const int fd = descriptorOf(path); fd >= 0) {
    if (::fcntl(fd, F_GETFD) < 0) cannotWrite(path, errno);
    if (!writeAll(fd, text)) cannotWrite(path, errno);
    return;
  }
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(fs::symlink_status(target, ec))) {
    target = fs::canonical(target, ec);
    if (ec) {
      throw std::runtime_error("'" + path + "' is a symbolic link to a file that does not exist; not followed");
    }
  }
  struct stat st{};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw std::runtime_error("'" + path + "' is a directory");
  if (exists && !S_ISREG(st.st_mode)) {
    // A FIFO or a device: written as it is, never replaced by a file.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) cannotWrite(path, errno);
    const bool ok = writeAll(fd, text);
    const int err = errno;
    if (::close(fd) != 0 && ok) cannotWrite(path, errno);
    if (!ok) cannotWrite(path, err);
    return;
  }
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string tmpl = (dir / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(tmpl.data());
  if (fd < 0) cannotWrite(path, errno);
  mode_t mode = 0;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(tmpl.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(tmpl.c_str());
    cannotWrite(path, err);
  }
}

void writeStandardOutput(const std::string& text) {
  std::fflush(stdout);
  if (!writeAll(STDOUT_FILENO, text)) {
    throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(errno));
  }
}

}  // namespace korvel::tools
