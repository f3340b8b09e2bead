#pragma once
// Writing the files the tools leave: results a reader may be watching, and
// the outputs the user names on the command line.
#include <string>

namespace korvel::tools {

// Writes a file through a temporary name in the same directory, so that a
// failed write never leaves half a file in place of a good one.
void writeTextAtomically(const std::string& path, const std::string& text);

// Writes a file the user named. A regular file (or a new name) is written
// through a temporary file in its directory and renamed over it, keeping
// the old file's permissions; a full disk leaves the old file whole. A FIFO,
// a terminal or another device is written through, as `cp` or a shell
// redirection would; a symbolic link is followed and its target written
// (the link stays), a link to nothing and a directory are refused.
// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N are this
// process's own descriptors. Throws std::runtime_error naming the path and
// the system's reason.
void writeOutputFile(const std::string& path, const std::string& text);

// Writes to standard output and flushes; throws when the write fails (a
// closed pipe, a full device).
void writeStandardOutput(const std::string& text);

}  // namespace korvel::tools
