#pragma once
// The run files: their names in the current directory and the unit
// numbers of those that routines address directly.

namespace korvel {

inline constexpr const char* kDeckFile = "input_temp.kl";
inline constexpr const char* kListingFile = "output.kl";
inline constexpr const char* kPunchFile = "outxyz.kl";
inline constexpr const char* kCoordFile = "xyz_temp.kl";
inline constexpr const char* kErrorFile = "errout.kl";
inline constexpr const char* kScratchFile = "unit12.kl";

inline constexpr int kConsole = 6;
inline constexpr int kCoordUnit = 8;
inline constexpr int kErrorUnit = 9;

}  // namespace korvel
