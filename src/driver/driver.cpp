/*
 * Steps one or two dihedrals through a series of target angles and restrains them at each one
 * while the molecule is minimized. On a first call (icode 0, or below -1 for option 2), setUp adds
 * restraint torsion sets, checks that the dihedrals exist, writes every point (and, for option 2,
 * the rigid turns between points) as raw records to a scratch unit, and rewinds it. That call and
 * every later one read the next point with nextPoint, which points the driven torsions at the
 * restraint sets and returns link 2, or returns link 1 at the end record or at a stop. icode -1
 * puts back the torsion sets the last point replaced.
 */
#include "driver/driver.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "driver/group.h"
#include "driver/orient.h"
#include "energy/geometry.h"
#include "format/record.h"
#include "model/kinds.h"
#include "model/run_end.h"
#include "model/units.h"
#include "structure/packing.h"

namespace korvel {

namespace {

// Point status.
constexpr int32_t kOrdinary = 1;
// Written once after the last point. Reading it ends the driver with link 1.
constexpr int32_t kEndOfSeries = 2;
// A crossed point is written with the step that crossed 0 or 180. Reading it prints a warning and
// skips to the next record. A stopped point ends the series after its warning.
constexpr int32_t kCrossed1 = 3;
constexpr int32_t kCrossed2 = 4;
constexpr int32_t kStopped1 = 5;
constexpr int32_t kStopped2 = 6;

// V1 of the restraint sets of the first and second driven dihedral; the
// minimizer tells them apart by these values.
constexpr float kRestraint1 = torsion_kind::kRestraint1;
constexpr float kRestraint2 = torsion_kind::kRestraint2;

constexpr float kDegrees = units::kDegreesPerRadian;

// ---- Scratch records --------------------------------------------------------

class RecordOut {
 public:
  // Appends the host-layout bytes of v. The order of fields written must match readPoint and
  // readTurn exactly.
  template <typename T>
  RecordOut& operator<<(T v) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + sizeof v);
    std::memcpy(bytes_.data() + at, &v, sizeof v);
    return *this;
  }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

class RecordIn {
 public:
  explicit RecordIn(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  template <typename T>
  RecordIn& operator>>(T& v) {
    if (pos_ + sizeof v > bytes_.size()) bad();
    std::memcpy(&v, bytes_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return *this;
  }
  void end() const {
    if (pos_ != bytes_.size()) bad();
  }

 private:
  [[noreturn]] static void bad() {
    throw RunEnd(kStatusInternal,
                 "korvel: the driver's scratch file \"unit12.kl\" holds a record of the wrong length");
  }
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// One point record: thirteen 4-byte fields, 52 bytes, in the order writePoint puts them.
struct Point {
  int32_t jcode = 0;
  int32_t krot = 0;
  float ph1 = 0.0f;
  int32_t iad1[4] = {};
  float ph2 = 0.0f;
  int32_t iad2[4] = {};
  int32_t nset = 0;
};

// The driver's locals for one call.
struct Call {
  Call(State& s, int32_t code) : st(s), icode(code) {}
  State& st;
  int32_t icode;
  int32_t krot = 0;       // option 2 selected; then the point's index in its row
  int32_t nid = 0;        // a warning page has been started
  // 999 means not measured in this call. nextPoint prints the initial angles only when dang is
  // below it, which is only on the call that ran setUp.
  float dang = 999.0f;    // the dihedral last measured
  float dangm = 0.0f;     // initial angle of the first dihedral
  int32_t mpt = 0, npt = 0;
  int32_t jcode = kOrdinary;
  float stm = 0.0f, turnm = 0.0f;
  int32_t natmm = 0;
  std::vector<int16_t> mrot;

  ScratchFile& scratch() { return st.units.scratch(st.ddrive.iscr); }
  OutputFile& listing() { return st.units.out(st.blank.iout); }
  // A second dihedral is driven when its first atom number is positive.
  bool second() const { return st.ddrive.iad2(1) > 0; }

  void titlePage() {
    std::vector<Val> v;
    for (int w = 1; w <= 30; ++w) v.emplace_back(st.blank.title(w));
    write(listing(), "(1H1,5X,30A2/)", v);
  }

  void measure() {
    const auto& d = st.ddrive;
    dang = measureDihedral(st, d.idh(1), d.idh(2), d.idh(3), d.idh(4));
  }

  void writePoint(float ph1s, float ph2s, int32_t pointKrot) {
    const auto& d = st.ddrive;
    RecordOut r;
    r << jcode << pointKrot << ph1s;
    for (int k = 1; k <= 4; ++k) r << d.iad1(k);
    r << ph2s;
    for (int k = 1; k <= 4; ++k) r << d.iad2(k);
    r << st.omeg.nset;
    scratch().writeRecord(r.bytes());
  }

  // Angle, count, then n 16-bit atom numbers, read back in that order by readTurn.
  void writeTurn(float angle, int32_t n, const int16_t* atoms) {
    RecordOut r;
    r << angle << n;
    for (int k = 0; k < n; ++k) r << atoms[k];
    scratch().writeRecord(r.bytes());
  }

  Point readPoint() {
    Point p;
    RecordIn r(scratch().readRecord());
    r >> p.jcode >> p.krot >> p.ph1;
    for (int k = 0; k < 4; ++k) r >> p.iad1[k];
    r >> p.ph2;
    for (int k = 0; k < 4; ++k) r >> p.iad2[k];
    r >> p.nset;
    r.end();
    return p;
  }

  // A turn record into turn, nrot and irot.
  void readTurn() {
    auto& d = st.ddrive;
    RecordIn r(scratch().readRecord());
    int32_t n = 0;
    r >> d.turn >> n;
    if (n < 0 || n > kMaxGroup) r.end();  // cannot be a record of ours
    d.nrot = n;
    for (int k = 1; k <= n; ++k) {
      int16_t atom = 0;
      r >> atom;
      // Atom numbers are 1-based and must lie within the molecule, since they index the coordinate
      // tables when the group is turned.
      if (atom < 1 || atom > st.atoms.natoms) {
        throw RunEnd(kStatusInternal, "korvel: the driver's scratch file \"unit12.kl\" names atom " + std::to_string(atom) + ", not in the molecule");
      }
      d.irot(k) = atom;
    }
    r.end();
  }

  bool setUp(int32_t& link);
  void seriesOption1();
  void seriesOption2();
  void nextPoint(int32_t& link);
  void turnGroup(const Table<int32_t, 4>& iad);
};

// An angle in degrees brought into (-180, 180]: a dihedral of 210 is the
// one of -150. The restraint holds |angle| with the sine of the target
// taken as positive, so a driven target beyond 180 would pull the
// molecule towards its mirror image; every point and turn is stored
// this way. fmod is exact, and so is the shift by 360 of a value between
// 180 and 360 in magnitude.
float wrapAngle(float a) {
  // fmod keeps the sign of a, so -540 gives -180, which the second branch turns into 180. The
  // value 180 itself is kept.
  float w = std::fmod(a, 360.0f);
  if (w > 180.0f) {
    w -= 360.0f;
  } else if (w <= -180.0f) {
    w += 360.0f;
  }
  return w;
}

// Makes an increment point from the first angle towards the last.
float towards(float first, float last, float step) {
  // The sign of the step follows the direction of travel. From 60 to -60 with step 15 the step
  // becomes -15.
  const float s = std::fabs(step);
  return first > last ? -s : s;
}

// Number of points from first to last in steps of `step`; 1 for a zero
// step. A count that no series could run is refused.
int32_t pointCount(float first, float last, float step, int which) {
  if (step == 0.0f) return 1;
  // 1.1 rather than 1 absorbs float rounding before truncation. From 0 to 90 by 30 gives 3 + 1.1 =
  // 4.1, so 4 points. From 60 to -60 by -15 gives 9.1, so 9 points.
  const float n = (last - first) / step + 1.1f;
  if (!std::isfinite(n) || n > 1.0e6f) {
    throw RunEnd(kStatusCapacity,
                 "korvel: the driver card asks for more than 1000000 points of dihedral " +
                     std::to_string(which) + " (first " + std::to_string(first) + ", last " +
                     std::to_string(last) + ", increment " + std::to_string(step) + ")");
  }
  return static_cast<int32_t>(n);
}

// Adds a torsion constant set of the restraint kind.
void addRestraintSet(State& st, float v1) {
  auto& om = st.omeg;
  if (om.nset >= kMaxTorsionSets) {
    refuseCapacity("the driver card", "no room for the driven dihedral's torsion constant set (" +
                                          std::to_string(kMaxTorsionSets) + " sets in all)");
  }
  // Sets are numbered in the order they are added: the first dihedral's set comes first, the
  // second's last. nextPoint relies on this when it takes p.nset and p.nset - 1.
  ++om.nset;
  om.v1(om.nset) = v1;
  om.v2(om.nset) = 0.0f;
  om.v3(om.nset) = 0.0f;
}

// Position of dihedral a-b-c-d in the torsion list (first equal code), or
// 0 when the molecule has no such torsion.
int32_t findTorsion(const State& st, const Table<int32_t, 4>& iad) {
  const int32_t a = iad(1), b = iad(2), c = iad(3), d = iad(4);
  if (a == d) return 0;
  for (int k = 1; k <= 4; ++k) {
    // Atoms out of range, or beyond what ipack can code, cannot match any torsion.
    if (iad(k) < 1 || iad(k) > st.atoms.natoms || iad(k) > kMaxCodeAtom) return 0;
  }
  // Torsion codes are packed with the lower end atom first, so 5-3-2-1 is looked up as 1-2-3-5.
  const int32_t code = a < d ? ipack(a, b, c, d) : ipack(d, c, b, a);
  for (int t = 1; t <= st.omeg.nomeg; ++t) {
    if (st.omeg.iomeg(t) == code) return t;
  }
  return 0;
}

// The test of a new angle of a series against the previous one: a product
// of opposite signs means the step crossed 0 or 180 degrees; a previous
// angle of 0 or 180 stops the series.
int32_t crossing(float previous, float next, int32_t jcode, int32_t crossed, int32_t stopped) {
  // Examples: previous 10 and next -10 give a product of -100, so crossed. A previous angle of 180
  // counts as 0, so the product is 0 and the series stops. A jcode already crossed stays crossed
  // for the rest of the row.
  if (next == 0.0f || next == 180.0f) return jcode;
  const float prod = next * (previous == 180.0f ? 0.0f : previous);
  if (prod < 0.0f) return crossed;
  if (prod == 0.0f) return stopped;
  return jcode;
}

bool Call::setUp(int32_t& link) {
  auto& d = st.ddrive;
  OutputFile& out = listing();
  d.idrive = 2;
  titlePage();
  // Zeroed first so that a setUp that fails leaves driver(-1) nothing to restore.
  d.kt1 = d.kt2 = d.isv2 = 0;
  mpt = npt = 0;
  // The start of the first dihedral. Option 2 turns back to it at the end of each row.
  stm = d.ph1s;
  d.ph1d = towards(d.ph1s, d.ph1e, d.ph1d);
  addRestraintSet(st, kRestraint1);
  if (second()) {
    d.ph2d = towards(d.ph2s, d.ph2e, d.ph2d);
    addRestraintSet(st, kRestraint2);
  }
  for (int which = 1; which <= (second() ? 2 : 1); ++which) {
    const auto& iad = which == 1 ? d.iad1 : d.iad2;
    const int32_t t = findTorsion(st, iad);
    if (t == 0) {
      write(out,
            "(1H0,'* * * * * ERROR - ANGLE',4I4,' DOES NOT EXIST IN ',   'THE MOLECULE, DIHEDRAL DRIVER SKIPPED.')",
            {iad(1), iad(2), iad(3), iad(4)});
      // A missing dihedral ends the driver at once, after the restraint sets have already been
      // added.
      link = 1;
      return false;
    }
    (which == 1 ? d.kt1 : d.kt2) = t;
  }

  // The series is written from the start of the scratch unit, over any earlier series.
  scratch().rewind();
  d.ph1 = 0.0f;
  jcode = kOrdinary;
  mpt = pointCount(d.ph1s, d.ph1e, d.ph1d, 1);
  if (second()) npt = pointCount(d.ph2s, d.ph2e, d.ph2d, 2);

  for (int k = 1; k <= 4; ++k) d.idh(k) = d.iad1(k);
  measure();
  if (krot == 0) {
    dangm = dang;
    write(out,
          "(1H0,7X,'DRIVER CALCULATION BY OPTION 1',                   /1H0,10X,'INITIAL ANGLES',                                        /1H0,14X,I4,3('-',I2),' =',F7.2,' DEG')",
          {d.iad1(1), d.iad1(2), d.iad1(3), d.iad1(4), dangm});
    if (second()) {
      for (int k = 1; k <= 4; ++k) d.idh(k) = d.iad2(k);
      measure();
      write(out, "(1H ,14X,I4,3('-',I2),' =',F7.2,' DEG'/)",
            {d.iad2(1), d.iad2(2), d.iad2(3), d.iad2(4), dang});
    }
    write(out,
          "(1H0,10X,'NOTE 0 WHEN THE SIGN OF THE INPUT ANGLE(S) ',     'DIFFERS'/1H ,10X,'FROM THAT OF THE ANGLE OF THE INITIAL ',       ' GEOMETRY,'/1H ,10X,'THE SIGN OF THE INPUT ANGLE(S) ',           'IS CHANGED.'/1H0,8X,25('- ')/)");
    // A start angle whose wrapped sign differs from the measured angle is mirrored together with
    // its step. With start 60 and initial -55, the series runs from -60 the other way.
    if (wrapAngle(d.ph1s) * dangm < 0.0f) {
      d.ph1s = -d.ph1s;
      d.ph1d = -d.ph1d;
    }
    if (wrapAngle(d.ph2s) * dang < 0.0f) {
      d.ph2s = -d.ph2s;
      d.ph2d = -d.ph2d;
    }
    seriesOption1();
  } else {
    group(st, st.blank.iout);
    dangm = dang;
    // The first turn takes the dihedral from its measured angle to the start: start 60, measured
    // 45, turn 15.
    turnm = d.ph1s - dang;
    // The first dihedral's nrot and irot are copied here because seriesOption2 reads nrot and irot
    // again after the second group call.
    natmm = d.nrot;
    mrot.assign(static_cast<std::size_t>(d.nrot), 0);
    for (int k = 1; k <= d.nrot; ++k) mrot[static_cast<std::size_t>(k - 1)] = d.irot(k);
    if (second()) {
      for (int k = 1; k <= 4; ++k) d.idh(k) = d.iad2(k);
      measure();
      group(st, st.blank.iout);
      d.turn = d.ph2s - dang;
    }
    seriesOption2();
  }
  // The end record, then a rewind, so that nextPoint reads from the first point.
  jcode = kEndOfSeries;
  writePoint(0.0f, 0.0f, 0);
  scratch().rewind();
  return true;
}

// Option 1: rows along the second dihedral, points along the first.
void Call::seriesOption1() {
  auto& d = st.ddrive;
  int32_t rows = 0;
  for (;;) {
    // Each row starts again at the first dihedral's start angle. For 30 to 90 by 30 over two rows,
    // the points are (30,a), (60,a), (90,a), (30,a+d), (60,a+d), (90,a+d).
    const float rowFirst = d.ph1s;
    ++rows;
    for (int32_t m = 1; m <= mpt; ++m) {
      writePoint(wrapAngle(d.ph1s), wrapAngle(d.ph2s), 0);
      // Leaving after the last point keeps the angle at that point rather than one step past it.
      if (m == mpt) break;
      // A stopped point has already been written. No more points follow, only the end record.
      if (jcode == kStopped1) return;
      const float previous = d.ph1s;
      d.ph1s = d.ph1s + d.ph1d;
      jcode = crossing(wrapAngle(previous), wrapAngle(d.ph1s), jcode, kCrossed1, kStopped1);
    }
    if (!second() || rows >= npt) return;
    // A crossing in one row does not carry into the next. Only the second dihedral's own step can
    // mark the new row.
    jcode = kOrdinary;
    const float previous = d.ph2s;
    d.ph2s = d.ph2s + d.ph2d;
    jcode = crossing(wrapAngle(previous), wrapAngle(d.ph2s), jcode, kCrossed2, kStopped2);
    d.ph1s = rowFirst;
  }
}

// Option 2: each point carries the rigid turns that bring the molecule
// from the previous point to it.
void Call::seriesOption2() {
  auto& d = st.ddrive;
  std::vector<int16_t> group2(static_cast<std::size_t>(d.nrot));
  for (int k = 1; k <= d.nrot; ++k) group2[static_cast<std::size_t>(k - 1)] = d.irot(k);
  for (;;) {
    // krot is the point's index in its row, from 1. A nonzero krot in the record tells nextPoint
    // to turn groups rather than rely on the restraint alone.
    writePoint(wrapAngle(d.ph1s), wrapAngle(d.ph2s), krot);
    writeTurn(wrapAngle(turnm), natmm, mrot.data());
    // Only the first point of a row carries a turn of the second group: from the measured angle to
    // the start in the first row, then by ph2d.
    if (krot <= 1 && second()) writeTurn(wrapAngle(d.turn), d.nrot, group2.data());
    ++krot;
    if (krot <= mpt) {
      turnm = d.ph1d;
      d.ph1s = d.ph1s + d.ph1d;
      continue;
    }
    // Turns the first group back to its start for the next row. With start 0, step 60 and 3
    // points, ph1s is 120 here, so the turn is -120.
    turnm = stm - d.ph1s;
    // With one dihedral npt is 0 and only one row is written. Otherwise npt counts down the rows.
    if (npt == 0) return;
    if (--npt == 0) return;
    krot = 1;
    d.ph2s = d.ph2s + d.ph2d;
    d.ph1s = stm;
    d.turn = d.ph2d;
  }
}

// Turns the group of the dihedral iad by the next turn record.
void Call::turnGroup(const Table<int32_t, 4>& iad) {
  auto& d = st.ddrive;
  readTurn();
  // idh and the turn record (turn, nrot, irot) are both set before orient runs for this dihedral.
  for (int k = 1; k <= 3; ++k) d.idh(k) = iad(k);
  orient(st, st.blank.inp, st.blank.iout, st.blank.ipun, -1);
  if (d.turn >= 0.0f) {
    write(listing(),
          "(1H0,7X,'(ATOM',I3,' IS ROTATED CLOCKWISE AS LOOKING ',     'THROUGH',I3,' TO',I3,'.)'//)",
          {iad(4), iad(2), iad(3)});
  } else {
    write(listing(),
          "(1H0,7X,'(ATOM',I3,' IS ROTATED COUNTERCLOCKWISE AS ',      'LOOKING THROUGH',I3,' TO',I3,'.)'//)",
          {iad(4), iad(2), iad(3)});
  }
}

void Call::nextPoint(int32_t& link) {
  auto& d = st.ddrive;
  auto& om = st.omeg;
  OutputFile& out = listing();
  Point p;
  // Crossed points are skipped with a warning. The loop ends at an ordinary point, the end record
  // or a stopped point.
  for (;;) {
    p = readPoint();
    jcode = p.jcode;
    d.ph1 = p.ph1;
    d.ph2 = p.ph2;
    for (int k = 1; k <= 4; ++k) {
      d.iad1(k) = p.iad1[k - 1];
      d.iad2(k) = p.iad2[k - 1];
    }
    if (jcode > kEndOfSeries && nid == 0) titlePage();
    if (jcode == kEndOfSeries) {
      link = 1;
      return;
    }
    if (jcode == kCrossed1 || jcode == kCrossed2 || jcode == kStopped1 || jcode == kStopped2) {
      const bool first = jcode == kCrossed1 || jcode == kStopped1;
      const auto& lead = first ? d.iad1 : d.iad2;
      std::vector<Val> v{lead(1), lead(2), lead(3), lead(4), first ? d.ph1 : d.ph2};
      v.insert(v.end(), {d.iad1(1), d.iad1(2), d.iad1(3), d.iad1(4), d.ph1});
      if (second()) v.insert(v.end(), {d.iad2(1), d.iad2(2), d.iad2(3), d.iad2(4), d.ph2});
      if (jcode == kCrossed1 || jcode == kCrossed2) {
        write(out,
              "(1H0/1H0,6X,'WARNING FOR DIHEDRAL DRIVER CALCULATION',      12(' *') /1H0/1H ,6X,'SINCE ANGLE ',3(I2,'-'),I2,                 ' CROSSED OVER 0 OR 180 DEG TO REACH'/1H0,6X,'THE PRESENT ',      'ANGLE',F7.1,' DEG FROM THE PREVIOUS ANGLE, DRIVER ',             /1H0,6X,'CALCULATION CANNOT BE PERFORMED FOR THE FOLLOWING ',     'ANGLE(S).  FOR'/1H0,6X,'FURTHER DETAILS, SEE INPUT MANUAL.',     '  (DRIVER OPTION 1)',                                            /(1H0,15X,3(I2,'-'),I2,' =',F7.1,' DEG'))",
              v);
        nid = 1;
        continue;
      }
      write(out,
            "(1H0/1H0,6X,'WARNING FOR DIHEDRAL DRIVER CALCULATION',      12(' *'), /1H0/1H ,6X,'SINCE ANGLE ',3(I2,'-'),I2,' WAS ',        '0 OR 180 DEG IN THE PREVIOUS'/1H0,6X,'CALCULATION, DRIVER ',     'CALCULATION FOR THE ANGLE',F6.1,' DEG'/1H0,6X,'AND ',            'SUBSEQUENT CANNOT BE PERFORMED.  MORE DETAILS,',                 /1H0,6X,'SEE INPUT MANUAL (DRIVER OPTION 1).',                    /(1H0,15X,3(I2,'-'),I2,' =',F7.1,' DEG'))",
            v);
      link = 1;
      return;
    }
    break;
  }

  // An ordinary point: the driven torsions take the restraint sets.
  if (icode == 1) titlePage();
  // The torsion indices saved by setUp and the set number in the record must fit the present
  // torsion tables.
  if (d.kt1 < 1 || d.kt1 > om.nomeg || (second() && (d.kt2 < 1 || d.kt2 > om.nomeg)) ||
      p.nset < 1 || p.nset > om.nset) {
    throw RunEnd(kStatusInternal,
                 "korvel: the driver's scratch file \"unit12.kl\" does not belong to this job");
  }
  // With two dihedrals, the second takes the last set and the first the one before. With one, the
  // first takes the last.
  int32_t nset = p.nset;
  if (second()) {
    // The torsion's own set is saved and put back by driver with icode -1.
    d.isv2 = om.icon(d.kt2);
    om.icon(d.kt2) = nset;
    // The target is kept as |angle| in radians, with its cosine and sine. The sign is dropped,
    // which is why every stored angle is first brought into (-180, 180].
    d.tg2 = std::fabs(d.ph2) / kDegrees;
    d.ctg2 = std::cos(d.tg2);
    d.stg2 = std::sin(d.tg2);
    --nset;
  }
  d.isv1 = om.icon(d.kt1);
  om.icon(d.kt1) = nset;
  d.tg1 = std::fabs(d.ph1) / kDegrees;
  d.ctg1 = std::cos(d.tg1);
  d.stg1 = std::sin(d.tg1);

  if (p.krot != 0) {
    write(out, "(1H0,5X,'FOR DIHEDRAL DRIVER CALCULATION BY OPTION 2')");
    if (dang < 999.0f) {
      write(out, "(1H0,10X,'INITIAL ANGLES',/1H0,12X,I4,3('-',I2),' =',F9.2,  ' DEG')",
            {d.iad1(1), d.iad1(2), d.iad1(3), d.iad1(4), dangm});
      if (second()) {
        write(out, "(1H0,12X,I4,3('-',I2),' =',F9.2,' DEG'/)",
              {d.iad2(1), d.iad2(2), d.iad2(3), d.iad2(4), dang});
      }
    }
    write(out,
          "(1H0,10X,'DIHEDRAL ANGLES IN THIS CALCULATION',/1H0,12X,I4, 3('-',I2),' =',F9.2,' DEG')",
          {d.iad1(1), d.iad1(2), d.iad1(3), d.iad1(4), d.ph1});
    if (second()) {
      write(out, "(1H0,12X,I4,3('-',I2),' =',F9.2,' DEG'/)",
            {d.iad2(1), d.iad2(2), d.iad2(3), d.iad2(4), d.ph2});
    }
    // The second group is turned only at row starts, matching the turn records that seriesOption2
    // wrote.
    turnGroup(d.iad1);
    if (p.krot <= 1 && second()) turnGroup(d.iad2);
  }
  // An ordinary point is ready to minimize.
  link = 2;
}

}  // namespace

float measureDihedral(const State& st, int32_t a, int32_t b, int32_t c, int32_t d) {
  const auto& at = st.atoms;
  // u = a-b, p = c-b and q = d-b. m = u×p and n = q×p are the normals of planes abc and bcd. The
  // sign comes from u·n. For a=(1,0,0), b=(0,0,0), c=(0,0,1) and d=(0,1,1): m=(0,-1,0), n=(1,0,0),
  // the cosine is 0 and u·n = 1, giving +90.
  const float ux = at.x(a) - at.x(b), uy = at.y(a) - at.y(b), uz = at.z(a) - at.z(b);
  const float px = at.x(c) - at.x(b), py = at.y(c) - at.y(b), pz = at.z(c) - at.z(b);
  const float qx = at.x(d) - at.x(b), qy = at.y(d) - at.y(b), qz = at.z(d) - at.z(b);
  const float mx = uy * pz - uz * py, my = uz * px - ux * pz, mz = ux * py - uy * px;
  const float nx = qy * pz - qz * py, ny = qz * px - qx * pz, nz = qx * py - qy * px;
  const float mm = std::sqrt(mx * mx + my * my + mz * mz);
  const float nn = std::sqrt(nx * nx + ny * ny + nz * nz);
  // Three of the atoms on one line: no dihedral; taken as 0.
  if (mm == 0.0f || nn == 0.0f) return 0.0f;
  float cosine = (mx * nx + my * ny + mz * nz) / (mm * nn);
  // Rounding can push the cosine just past ±1, outside the domain of arcos.
  if (std::fabs(cosine) > 1.0f) cosine = cosine > 0.0f ? 1.0f : -1.0f;
  float angle = arcos(cosine) * kDegrees;
  if (ux * nx + uy * ny + uz * nz < 0.0f) angle = -angle;
  return angle;
}

void driver(State& st, int32_t& icode, int32_t& link) {
  auto& d = st.ddrive;
  Call call{st, icode};
  // icode below -1 asks for option 2. It is run as a first call, with icode 0 passed back to the
  // caller.
  if (icode < -1) {
    icode = 0;
    call.icode = 0;
    call.krot = 1;
  }
  // Puts back the torsion sets the last point replaced. kt1 or kt2 at 0 means none was replaced.
  if (icode == -1) {
    if (d.kt1 >= 1) st.omeg.icon(d.kt1) = d.isv1;
    if (d.iad2(1) > 0 && d.kt2 >= 1) st.omeg.icon(d.kt2) = d.isv2;
    return;
  }
  if (icode == 0 && !call.setUp(link)) return;
  call.nextPoint(link);
}

}  // namespace korvel
