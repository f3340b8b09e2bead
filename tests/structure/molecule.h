#pragma once
// A small molecule built directly in a State: atoms, connected-atom lists,
// attached pairs, and in-memory listing, console and punch files.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "main/run.h"
#include "model/run_end.h"
#include "model/state.h"
#include "structure/angles.h"
#include "structure/connectivity.h"
#include "structure/packing.h"

namespace korvel::testing {

inline constexpr int kListing = 16;
inline constexpr int kPunch = 7;

struct Molecule {
  std::unique_ptr<State> st = std::make_unique<State>();
  int lists = 0;

  explicit Molecule(int natoms, int type = 1) {
    Atoms& a = st->atoms;
    a.natoms = natoms;
    for (int i = 1; i <= natoms; ++i) a.itype(i) = static_cast<int16_t>(type);
    a.atsym(1) = Word2::of("C ");
    a.atsym(5) = Word2::of("H ");
    a.atmass(1) = 12.0f;
    a.atmass(5) = 1.008f;
    st->units.connectOutput(kListing, OutputFile::memory("output.kl"));
    st->units.connectOutput(kConsole, OutputFile::memory("console"));
    st->units.connectOutput(kPunch, OutputFile::memory("outxyz.kl"));
  }

  // A connected-atom list: a chain, each atom bonded to the next.
  Molecule& chain(std::initializer_list<int> atoms) {
    ++lists;
    int k = 0;
    for (int n : atoms) st->atoms.iconn(lists, ++k) = static_cast<int16_t>(n);
    st->atoms.nconn(lists) = static_cast<int16_t>(k);
    return *this;
  }
  Molecule& attach(int i, int j) {
    Atoms& a = st->atoms;
    ++a.natt;
    a.iatt(a.natt) = static_cast<int16_t>(i);
    a.jatt(a.natt) = static_cast<int16_t>(j);
    return *this;
  }

  // The connectivity steps of stage 1 in their order.
  void build(int init = 0, int iprint = 0) {
    bondtb(*st, kListing, init, iprint);
    theta(*st);
    if (lists > 0) {
      omega(*st);
    } else {
      st->omeg.nomeg = 0;
    }
    bonds(*st);
  }

  std::vector<int> bound(int i) const {
    std::vector<int> v;
    for (int k = 1; k <= st->atoms.nbound(i); ++k) v.push_back(st->atoms.ibound(i, k));
    return v;
  }
  int pairClass(int i, int k) const {
    return st->bnd.ipair(pairSlot(i, k, st->atoms.natoms));
  }
  std::vector<int> angles() const {
    return std::vector<int>(st->thet.iang.data(), st->thet.iang.data() + st->thet.nthet);
  }
  std::vector<int> torsions() const {
    return std::vector<int>(st->omeg.iomeg.data(), st->omeg.iomeg.data() + st->omeg.nomeg);
  }
  const std::vector<std::string>& listing() { return st->units.out(kListing).lines(); }
  const std::vector<std::string>& console() { return st->units.out(kConsole).lines(); }
  const std::vector<std::string>& punch() { return st->units.out(kPunch).lines(); }
};

using Lines = std::vector<std::string>;

// The message of the capacity refusal that f must end with.
template <typename F>
std::string refusal(F f) {
  try {
    f();
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.status(), kStatusCapacity);
    return e.what();
  }
  ADD_FAILURE() << "the input was not refused";
  return "";
}

}  // namespace korvel::testing
