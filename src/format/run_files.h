#pragma once
// The run files: their names in the current directory and the unit
// numbers of those that routines address directly; and the names of the
// parameter databases, which are read from the current directory too.
#include <array>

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

// The parameter databases (their records are read by forcefield/).
inline constexpr const char* kAtomTypeFile = "db-atm.klv";
inline constexpr const char* kSpecialPairFile = "db-vdw.klv";
inline constexpr const char* kStretchFile = "db-str.klv";
inline constexpr const char* kCorrectionFile = "db-cor.klv";
inline constexpr const char* kBendFile = "db-ben.klv";
inline constexpr const char* kBend4File = "db-ben4.klv";
inline constexpr const char* kBend3File = "d-ben3.klv";
inline constexpr const char* kOutOfPlaneFile = "db-out.klv";
inline constexpr const char* kTorsionFile = "db-tor.klv";
inline constexpr const char* kTorsion4File = "db-tor4.zp4";

// Every database a run may open, in the order of the list above: what a
// run directory must hold besides the deck.
inline constexpr std::array<const char*, 10> kDatabaseFiles = {
    kAtomTypeFile, kSpecialPairFile, kStretchFile, kCorrectionFile, kBendFile,
    kBend4File,    kBend3File,       kOutOfPlaneFile, kTorsionFile, kTorsion4File};

}  // namespace korvel
