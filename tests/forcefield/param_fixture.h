#pragma once
// A molecule in a State with its parameter databases written as small
// fixture files into a fresh working directory (the databases are read
// from the current directory), a deck of parameter cards in memory and
// in-memory listing and error files.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/run.h"
#include "structure/molecule.h"
#include "support/deck_builder.h"

namespace korvel::testing {

// Makes a temporary directory the working directory for its lifetime.
class WorkDir {
 public:
  WorkDir() : old_(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-ff-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  ~WorkDir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

template <typename... Args>
std::string fmt(const char* format, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

// A counted database: the count record (with any extra values), a heading
// and the records.
inline std::string counted(const std::vector<std::string>& records, const std::string& extra = "") {
  std::string text = std::to_string(records.size()) + extra + "\n";
  if (!records.empty()) text += "heading\n";
  for (const auto& r : records) text += r + "\n";
  return text;
}

// Records in the fixed layouts of the databases.
inline std::string strRec(int t1, int t2, double ks, double l0, double mu = 0, double slps = 0,
                          double slpt = 0) {
  return fmt("        %2d %2d    %8.3f%8.3f%8.3f%8.3f%8.3f", t1, t2, ks, l0, mu, slps, slpt);
}
inline std::string corRec(int t1, int t2, int atomType, int neighbourType, double d) {
  return fmt("        %2d %2d    %2d    %2d    %8.3f", t1, t2, atomType, neighbourType, d);
}
inline std::string benRec(int a, int b, int c, double kb, double t1, double t2 = 0,
                          double t3 = 0, double ksb = 0) {
  return fmt("        %2d %2d %2d    %8.3f%8.3f%8.3f%8.3f%8.3f", a, b, c, kb, t1, t2, t3, ksb);
}
inline std::string outRec(int centre, int out, double k) {
  return fmt("        %2d %2d    %8.3f", centre, out, k);
}
inline std::string torRec(int a, int b, int c, int d, double v1, double v2, double v3) {
  return fmt("        %2d %2d %2d %2d    %8.3f%8.3f%8.3f", a, b, c, d, v1, v2, v3);
}

inline void writeFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

// Parameter cards in their deck layouts.
inline std::string bondCard(int i, int k, double a, double b = 0, double c = 0, double d = 0) {
  return fmt("%5d%5d%10.5f%10.5f%10.5f%10.5f", i, k, a, b, c, d);
}
inline std::string bendCard(int ring, int a, int b, int c, double kb, double t0, double ksb,
                            int j) {
  return fmt("%1d%4d%5d%5d     %10.5f%10.5f%10.5f%5d", ring, a, b, c, kb, t0, ksb, j);
}
inline std::string torsionCard(int ring, int a, int b, int c, int d, double v1, double v2,
                               double v3) {
  return fmt("%1d%4d%5d%5d%5d%10.5f%10.5f%10.5f", ring, a, b, c, d, v1, v2, v3);
}

inline constexpr int kDeckUnit = 5;

struct ParamMolecule : Molecule {
  WorkDir dir;
  int32_t init = 0;

  explicit ParamMolecule(int natoms, int type = 1) : Molecule(natoms, type) {
    st->blank.iout = kListing;
    st->blank.inp = kDeckUnit;
    st->units.connectOutput(kErrorUnit, OutputFile::memory("errout.kl"));
    deck({});
  }
  ParamMolecule& types(std::initializer_list<int> t) {
    int i = 0;
    for (int type : t) st->atoms.itype(++i) = static_cast<int16_t>(type);
    return *this;
  }
  void deck(const std::vector<std::string>& cards) {
    st->units.connectInput(kDeckUnit, InputFile::fromText("input_temp.kl", joinCards(cards)));
  }
  const std::vector<std::string>& errors() { return st->units.out(kErrorUnit).lines(); }
  // Listing lines that contain text.
  std::vector<std::string> linesWith(const std::string& text) {
    std::vector<std::string> found;
    for (const auto& l : listing()) {
      if (l.find(text) != std::string::npos) found.push_back(l);
    }
    return found;
  }
};

}  // namespace korvel::testing
