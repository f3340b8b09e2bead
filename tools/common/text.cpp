#include "common/text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvel::tools {

std::string trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const auto b = text.find_first_not_of(kBlank);
  if (b == std::string_view::npos) return "";
  return std::string(text.substr(b, text.find_last_not_of(kBlank) + 1 - b));
}

std::string readText(const std::string& path) {
  std::error_code ec;
  // A directory opens as a stream but reads as nothing.
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("cannot read '" + path + "': it is a directory");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  const auto fail = [&] {
    throw std::runtime_error("cannot read '" + path + "'" +
                             (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
  };
  if (!in) fail();
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) fail();
  return text.str();
}

}  // namespace korvel::tools
