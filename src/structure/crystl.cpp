#include "structure/crystl.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "format/record.h"
#include "model/run_end.h"
#include "model/units.h"

namespace korvel {

namespace {

constexpr float kMinCellEdge = 1.0f;
constexpr float kMaxCellEdge = 10000.0f;

std::string degrees(float v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", static_cast<double>(v));
  return buf;
}

// A value as it was read, however large or small.
std::string number(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

}  // namespace

void crystl(State& st, int32_t inp, int32_t iout, int32_t ipun) {
  auto& at = st.atoms;
  InputFile& in = st.units.in(inp);
  float a = 0.0f, b = 0.0f, c = 0.0f, alpha = 0.0f, beta = 0.0f, gamma = 0.0f;
  int32_t npnch = 0;
  read(in, "(6F10.5,I5)",
       {Ref(a), Ref(b), Ref(c), Ref(alpha), Ref(beta), Ref(gamma), Ref(npnch)});

  const float rad = units::kRadiansPerDegree;
  const float sina = std::sin(alpha * rad), cosa = std::cos(alpha * rad);
  const float cosb = std::cos(beta * rad);
  const float sing = std::sin(gamma * rad), cosg = std::cos(gamma * rad);

  // gamma of 0 or 180 degrees leaves a and b on one line, and angles that
  // do not close leave c without a height above the ab plane: either way
  // the conversion would divide by zero or take the root of a negative.
  // A zero angle field (often a forgotten value) is named as such.
  const std::string where = cardPlace(in, in.record());
  const auto refuseCell = [&](const std::string& what) {
    throw RunEnd(kStatusStop, "korvel: " + where + ": the cell card " + what +
                                  "; crystal coordinates cannot be converted");
  };
  // A cell edge is a length between lattice points: no crystal has one
  // shorter than a bond (the shortest known are near 2.5 A) or so long
  // that its coordinates would not fit the coordinate cards.
  const struct { const char* name; const char* cols; float value; } edges[] = {
      {"a", "1-10", a}, {"b", "11-20", b}, {"c", "21-30", c}};
  for (const auto& e : edges) {
    if (!(e.value >= kMinCellEdge && e.value <= kMaxCellEdge)) {
      refuseCell("has the cell edge " + std::string(e.name) + " " + number(e.value) +
                 " (columns " + e.cols + "); an edge is " + number(kMinCellEdge) + " to " +
                 number(kMaxCellEdge) + " A");
    }
  }
  const struct { const char* name; const char* cols; float value; } angles[] = {
      {"alpha", "31-40", alpha}, {"beta", "41-50", beta}, {"gamma", "51-60", gamma}};
  for (const auto& g : angles) {
    if (g.value == 0.0f) {
      refuseCell(std::string("gives no cell angle ") + g.name + " (columns " + g.cols + ")");
    }
    // An angle between two cell edges lies between 0 and 180 degrees.
    if (!(g.value > 0.0f && g.value <= 180.0f)) {
      refuseCell(std::string("has the cell angle ") + g.name + " " + number(g.value) +
                 " (columns " + g.cols + "), not between 0 and 180 degrees");
    }
  }
  if (std::fabs(sing) < 1e-6f) {
    refuseCell("has the cell angle gamma " + degrees(gamma) + ", which puts a and b on one line");
  }
  const float q = (cosb - cosa * cosg) / sing;
  const float p2 = sina * sina - q * q;
  if (!(p2 > 0.0f)) {
    refuseCell("has the cell angles " + degrees(alpha) + ", " + degrees(beta) + ", " +
               degrees(gamma) + ", which no three cell edges can form");
  }
  const float p = std::sqrt(p2);

  for (int i = 1; i <= at.natoms; ++i) {
    const float u = at.x(i), v = at.y(i), w = at.z(i);
    at.x(i) = a * u * sing + c * w * q;
    at.y(i) = b * v + a * u * cosg + c * w * cosa;
    at.z(i) = c * w * p;
  }

  OutputFile& out = st.units.out(iout);
  write(out,
        "(1H0,5X,'THE ABOVE ARE REDUCED CRYSTAL COORDINATES.  TO ',  'CONVERT THEM TO'/1H ,5X,'CARTESIAN COORDINATES, THE FOLLOW',     'ING PARAMETERS ARE USED0'/1H ,12X,'A    =',F12.5,7X,'B    =',    F12.5,7X,'C    =',F12.5/1H ,10X,'ALPHA  =',F12.5,5X,'BETA   =',   F12.5,5X,'GAMMA  =',F12.5)",
        {a, b, c, alpha, beta, gamma});
  write(out,
        "(1H0,5X,'CONVERTED ATOMIC COORDINATES'/1H ,10X,'ATOM',8X,   'X',11X,'Y',11X,'Z')");
  for (int i = 1; i <= at.natoms; ++i) {
    write(out, "(1H ,9X,A2,1H(,I2,1H),3F12.5,3X,1H(,I2,1H))",
          {at.atsym(at.itype(i)), i, at.x(i), at.y(i), at.z(i), at.itype(i)});
    if (npnch > 0) write(out, "(1H+,62X,'(PUNCHED)')");
  }
  if (npnch == 0) return;
  OutputFile& pun = st.units.out(ipun);
  for (int i = 1; i <= at.natoms; ++i) {
    write(pun, "(3F10.5,I5,5X)", {at.x(i), at.y(i), at.z(i), at.itype(i)});
  }
}

}  // namespace korvel
