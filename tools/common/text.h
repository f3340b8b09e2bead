#pragma once
// Small text helpers every tool uses: trimming and whole-file reading.
#include <string>
#include <string_view>

namespace korvel::tools {

// The text without leading and trailing blanks, tabs and line ends.
std::string trim(std::string_view text);

// The whole content of a file, bytes unchanged. Throws std::runtime_error
// naming the file and the system's reason when it cannot be read.
std::string readText(const std::string& path);

}  // namespace korvel::tools
