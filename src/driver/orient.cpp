#include "driver/orient.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/group.h"
#include "format/record.h"
#include "model/run_end.h"
#include "structure/punchable.h"

namespace korvel {

namespace {

// Coordinate `axis` (1, 2, 3) of atom i.
float& coord(State& st, int i, int axis) {
  auto& a = st.atoms;
  return axis == 1 ? a.x(i) : axis == 2 ? a.y(i) : a.z(i);
}

const char* axisName(int axis) { return axis == 1 ? "X" : axis == 2 ? "Y" : "Z"; }

// Position along `axis` of atom n, or of the midpoint of n and m when m
// is non-zero.
float point(State& st, int n, int m, int axis) {
  if (m == 0) return coord(st, n, axis);
  return (coord(st, n, axis) + coord(st, m, axis)) * 0.5f;
}

// Turns every atom in the plane of axes p and q so that the point with
// coordinates (P, Q) in that plane comes onto the positive p axis. A point
// closer than 0.00005 A to the turning axis gives no turn.
void turnOnto(State& st, int p, int q, float P, float Q) {
  const float d = std::sqrt(P * P + Q * Q);
  if (std::fabs(d) < 0.00005f) return;
  const float c = P / d, s = Q / d;
  for (int i = 1; i <= st.atoms.natoms; ++i) {
    float& u = coord(st, i, p);
    float& v = coord(st, i, q);
    const float u0 = u, v0 = v;
    u = c * u0 + s * v0;
    v = c * v0 - s * u0;
  }
}

struct OrientationCard {
  int32_t ntran = 0, mtran = 0, atom1 = 0, atom11 = 0, axis1 = 0, atom2 = 0, atom22 = 0,
          axis2 = 0, nrots = 0, atom3 = 0, atom33 = 0;
  float xatom3 = 0.0f, yatom3 = 0.0f, zatom3 = 0.0f;
};

// Reads the orientation card and refuses what would index outside the
// molecule (atom numbers outside 0..natoms, more than 15 angles) and what
// cannot be carried out: an axis field outside 1..3 where a turn uses it
// (every turn is about the first axis; the plane turn also needs the
// second, different from the first), any axis field outside 0..3, and a
// group turn about a bond that lies in a ring.
OrientationCard readCard(State& st, int32_t inp) {
  OrientationCard c;
  InputFile& in = st.units.in(inp);
  read(in, "(11I5,1X,3F8.5)",
       {Ref(c.ntran), Ref(c.mtran), Ref(c.atom1), Ref(c.atom11), Ref(c.axis1), Ref(c.atom2),
        Ref(c.atom22), Ref(c.axis2), Ref(c.nrots), Ref(c.atom3), Ref(c.atom33), Ref(c.xatom3),
        Ref(c.yatom3), Ref(c.zatom3)});
  const std::string where = cardPlace(in, in.record());
  const int32_t n = st.atoms.natoms;
  const auto atomField = [&](int32_t v, const char* cols, const char* name) {
    if (v < 0 || v > n) {
      refuseCapacity(where + ", columns " + cols,
                     std::string("the orientation card's ") + name + " " + std::to_string(v) +
                         " is not an atom of the molecule (0.." + std::to_string(n) + ")");
    }
  };
  atomField(c.ntran, "1-5", "atom moved to the origin");
  atomField(c.mtran, "6-10", "second atom of the origin midpoint");
  atomField(c.atom1, "11-15", "atom placed on the axis");
  atomField(c.atom11, "16-20", "second atom of the axis midpoint");
  atomField(c.atom2, "26-30", "atom placed in the plane");
  atomField(c.atom22, "31-35", "second atom of the plane midpoint");
  atomField(c.atom3, "46-50", "atom translated at the end");
  atomField(c.atom33, "51-55", "second atom of the final midpoint");
  const auto stop = [&](const std::string& cols, const std::string& what) {
    throw RunEnd(kStatusStop, "korvel: " + where + ", columns " + cols + ": " + what);
  };
  const auto axisField = [&](int32_t v, bool used, const char* cols, const char* name) {
    if ((used && (v < 1 || v > 3)) || v < 0 || v > 3) {
      stop(cols, std::string("the orientation card's ") + name + " " + std::to_string(v) +
                     " is not 1, 2 or 3 (x, y or z)");
    }
  };
  axisField(c.axis1, c.atom1 != 0 || c.atom2 != 0 || c.nrots != 0, "21-25", "first axis");
  axisField(c.axis2, c.atom2 != 0, "36-40", "second axis");
  if (c.atom2 != 0 && c.axis2 == c.axis1) {
    stop("21-25 and 36-40",
         "the orientation card's two axes are both " + std::string(axisName(c.axis1)));
  }
  // A group is turned about the bond from the origin atom to the axis atom.
  if (c.nrots > 0 && (c.ntran == 0 || c.atom1 == 0)) {
    refuseCapacity(where, "the orientation card turns a group of atoms (nrots " +
                              std::to_string(c.nrots) +
                              ") but does not name both atoms of its bond (columns 1-5 and 11-15)");
  }
  if (c.nrots > 0 && bondInRing(st, c.ntran, c.atom1)) {
    stop("1-5 and 11-15", "the bond " + std::to_string(c.ntran) + "-" + std::to_string(c.atom1) +
                              " lies in a ring, so no group of atoms can be turned about it");
  }
  if (std::abs(c.nrots) > 15) {
    refuseCapacity(where + ", columns 41-45", "the orientation card asks for " +
                                                  std::to_string(std::abs(c.nrots)) +
                                                  " angles; at most 15");
  }
  return c;
}

void printCoordinates(State& st, OutputFile& out, OutputFile* pun) {
  auto& a = st.atoms;
  if (pun != nullptr) requirePunchable(st, st.blank.iout, "PUNCHED ORIENTED COORDINATES");
  write(out,
        "(1H0,5X,'ORIENTED COORDINATES'/1H0,10X,'ATOM',8X,'X',11X,   'Y',11X,'Z')");
  for (int i = 1; i <= a.natoms; ++i) {
    write(out, "(1H ,9X,A2,'(',I2,')',3F12.5,3X,'(',I2,')')",
          {a.atsym(a.itype(i)), i, a.x(i), a.y(i), a.z(i), a.itype(i)});
    if (pun != nullptr) write(out, "(1H+,61X,'(PUNCHED)')");
  }
  if (pun == nullptr) return;
  for (int i = 1; i <= a.natoms; ++i) {
    write(*pun, "(3F10.5,I5,5X)", {a.x(i), a.y(i), a.z(i), a.itype(i)});
  }
}

}  // namespace

void orient(State& st, int32_t inp, int32_t iout, int32_t ipun, int32_t mode) {
  auto& a = st.atoms;
  auto& d = st.ddrive;
  OutputFile& out = st.units.out(iout);
  OutputFile* pun = mode == 4 ? &st.units.out(ipun) : nullptr;

  OrientationCard c;
  if (mode == -1) {
    c.ntran = d.idh(2);
    c.atom1 = d.idh(3);
    c.axis1 = 1;
    c.atom2 = d.idh(1);
    c.axis2 = 2;
    c.nrots = 1;
  } else {
    c = readCard(st, inp);
    if (pun != nullptr) write(*pun, "('. . . . . TRANSLATED COORDINATES . . . . . . . . ')");
  }
  if (c.ntran != 0 && c.nrots != 0) {
    c.atom11 = 0;
    c.atom22 = 0;
  }

  // Translation of the chosen atom or midpoint to the origin.
  if (c.ntran != 0) {
    const float px = point(st, c.ntran, c.mtran, 1), py = point(st, c.ntran, c.mtran, 2),
                pz = point(st, c.ntran, c.mtran, 3);
    for (int i = 1; i <= a.natoms; ++i) {
      a.x(i) -= px;
      a.y(i) -= py;
      a.z(i) -= pz;
    }
    if (c.mtran == 0) {
      write(out,
            "(1H0,5X,'ORIENTATION OF MOLECULE 0'/1H0,7X,'COORDINATES ',  'TRANSLATED TO PLACE OF ATOM',I3,' AT ORGIN')",
            {c.ntran});
    } else {
      write(out,
            "(1H0,5X,'ORIENTATION OF MOLECULE'/1H0,5X,'COORDINATES ',    'TRANSLATED TO PLACE MIDPOINT OF ATOMS',I3,                       ' AND ',I3,' AT ORIGIN')",
            {c.ntran, c.mtran});
    }
  }

  // The first point onto the positive first axis: a turn in the plane of
  // that axis and the next one, then in the plane of that axis and the last.
  if (c.atom1 != 0) {
    const int p = c.axis1;
    const int q = p == 1 ? 2 : p == 2 ? 1 : 2;
    const int r = p == 1 ? 3 : p == 2 ? 3 : 1;
    turnOnto(st, p, q, point(st, c.atom1, c.atom11, p), point(st, c.atom1, c.atom11, q));
    turnOnto(st, p, r, point(st, c.atom1, c.atom11, p), point(st, c.atom1, c.atom11, r));
    if (c.atom11 == 0) {
      write(out, "(1H0,7X,'MOLECULE ROTATED TO PLACE ATOM',I3,' ALONG ',A1,   '-AXIS')",
            {c.atom1, axisName(c.axis1)});
    } else {
      write(out,
            "(1H0,7X,'MOLECULE ROTATED TO PLACE ATOMS',I3,'-',I2,        ' MIDPOINT ALONG ',A1,'-AXIS.')",
            {c.atom1, c.atom11, axisName(c.axis1)});
    }
  }

  // The second point into the plane of the two axes, on the positive side
  // of the second: a turn about the first axis.
  if (c.atom2 != 0) {
    const int u = c.axis2;
    const int v = 6 - c.axis1 - c.axis2;
    turnOnto(st, u, v, point(st, c.atom2, c.atom22, u), point(st, c.atom2, c.atom22, v));
    if (c.atom22 == 0) {
      write(out, "(1H0,7X,'MOLECULE ROTATED TO PLACE ATOM',I3,' IN ',A1,'-',  A1,' PLANE')",
            {c.atom2, axisName(c.axis1), axisName(c.axis2)});
    } else {
      write(out,
            "(1H0,7X,'MOLECULE ROTATED TO PLACE ATOMS',I3,'-',I2,        ' MIDPOINT IN ',A1,',',A1,' PLANE.')",
            {c.atom2, c.atom22, axisName(c.axis1), axisName(c.axis2)});
    }
  }

  // The angles of the turns and the atoms they move.
  std::vector<float> angles;
  RotationMask mask;
  mask.fill(0);
  if (mode == -1) {
    angles.push_back(-d.turn);
  } else if (c.nrots != 0) {
    if (c.nrots > 0) {
      d.idh(2) = c.ntran;
      d.idh(3) = c.atom1;
      group(st, iout);
    }
    angles.assign(static_cast<std::size_t>(std::abs(c.nrots)), 0.0f);
    std::vector<Ref> items(angles.begin(), angles.end());
    read(st.units.in(inp), "(8F10.2)", items);
    if (c.nrots < 0) d.nrot = a.natoms;
  }
  if (mode == -1 || c.nrots > 0) {
    for (int k = 1; k <= d.nrot && d.irot(k) != 0; ++k) mask(d.irot(k)) = 1;
  } else if (c.nrots < 0) {
    mask.fill(1);
  }

  float shift[3] = {0.0f, 0.0f, 0.0f};  // the final translation last made
  const auto finish = [&] {
    if (c.atom3 != 0) {
      const float px = point(st, c.atom3, c.atom33, 1), py = point(st, c.atom3, c.atom33, 2),
                  pz = point(st, c.atom3, c.atom33, 3);
      shift[0] = c.xatom3 - px;
      shift[1] = c.yatom3 - py;
      shift[2] = c.zatom3 - pz;
      for (int i = 1; i <= a.natoms; ++i) {
        a.x(i) = a.x(i) - px + c.xatom3;
        a.y(i) = a.y(i) - py + c.yatom3;
        a.z(i) = a.z(i) - pz + c.zatom3;
      }
      if (c.atom33 == 0) {
        write(out,
              "(1H0,7X,'MOLECULE TRANSLATED TO PLACE ATOM',I3,             ' AT COORDS',3F9.5)",
              {c.atom3, c.xatom3, c.yatom3, c.zatom3});
      } else {
        write(out,
              "(1H0,7X,'MOLECULE TRANSLATED TO PLACE ATOMS',I3,'-',I2,     ' MIDPOINT AT COORDS',3F9.5)",
              {c.atom3, c.atom33, c.xatom3, c.yatom3, c.zatom3});
      }
    }
    printCoordinates(st, out, pun);
  };

  if (angles.empty()) {
    finish();
    return;
  }
  for (std::size_t k = 0; k < angles.size(); ++k) {
    // Each turn is about the axis through the origin atom: the final
    // translation of the turn before is taken back first, or a group
    // would turn about an axis away from its bond.
    if (k > 0 && c.atom3 != 0) {
      for (int i = 1; i <= a.natoms; ++i) {
        a.x(i) -= shift[0];
        a.y(i) -= shift[1];
        a.z(i) -= shift[2];
      }
    }
    rotate(st, c.axis1, angles[k], mask);
    if (c.nrots < 0) {
      write(out, "(1H0,7X,'MOLECULE ROTATED',F7.2,' DEG ABOUT ',A1,'-AXIS')",
            {angles[k], axisName(c.axis1)});
    } else {
      std::vector<Val> v{d.nrot, mode == -1 ? d.turn : angles[k], axisName(c.axis1)};
      for (int i = 1; i <= d.nrot; ++i) v.emplace_back(d.irot(i));
      write(out,
            "(1H0,7X,'FOLLOWING',I3,' ATOMS ARE ROTATED',F7.2,           ' DEG ABOUT ',A1,'-AXIS FROM'/8X,'PREVIOUS COORDINATES0',         /(1H0,10X,12(I2,',')))",
            v);
      // The driver lists its own turn and goes on to the minimization.
      if (mode == -1) return;
    }
    finish();
  }
  if (c.nrots > 1) {
    write(out,
          "(1H0,5X,'FOLLOWING CALCULATIONS ARE BASED ON THE LAST ',    'ORIENTATION.')");
  }
}

}  // namespace korvel
