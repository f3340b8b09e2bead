#include "structure/inertia.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "format/record.h"
#include "structure/punchable.h"

namespace korvel {

namespace {

// amu * A^2 per 10^-39 g cm^2.
constexpr float kMomentUnit = 6.0228f;
constexpr int kMaxRotations = 1000;

// One Jacobi rotation in the (j, i) plane that zeroes h(j, i).
void rotate(Mat3& h, Mat3& u, int j, int i) {
  const float lambda = -h(j, i);
  const float mu = (h(j, j) - h(i, i)) / 2.0f;
  float omega = lambda / std::sqrt(lambda * lambda + mu * mu);
  if (mu < 0.0f) omega = -omega;
  // Rounding can leave omega^2 or sin^2 a hair above 1; the root of a
  // negative number would turn the whole matrix into NaN.
  const float s = omega / std::sqrt(2.0f * (1.0f + std::sqrt(std::max(0.0f, 1.0f - omega * omega))));
  const float c = std::sqrt(std::max(0.0f, 1.0f - s * s));

  for (int k = 1; k <= 3; ++k) {
    const float hj = h(k, j), hi = h(k, i);
    h(k, j) = c * hj - s * hi;
    h(k, i) = s * hj + c * hi;
    const float uj = u(k, j), ui = u(k, i);
    u(k, j) = c * uj - s * ui;
    u(k, i) = s * uj + c * ui;
  }
  const float hjj = c * h(j, j) - s * h(i, j);
  const float hii = s * h(j, i) + c * h(i, i);
  const float hji = c * h(j, i) - s * h(i, i);
  h(j, j) = hjj;
  h(i, i) = hii;
  h(j, i) = hji;
  h(i, j) = hji;
  for (int k = 1; k <= 3; ++k) {
    h(j, k) = h(k, j);
    h(i, k) = h(k, i);
  }
}

struct Frame {
  Mat3 h;   // inertia tensor, then its eigenvalues on the diagonal
  Mat3 u;   // principal axes as columns
};

// Sorts the moments into increasing order, the axes along with them.
void sortMoments(Frame& f) {
  for (int i = 1; i <= 2; ++i) {
    for (int j = i + 1; j <= 3; ++j) {
      if (f.h(i, i) > f.h(j, j)) {
        std::swap(f.h(i, i), f.h(j, j));
        for (int k = 1; k <= 3; ++k) std::swap(f.u(k, i), f.u(k, j));
      }
    }
  }
}

// Keeps a copy of the coordinates and puts it back when the scope ends,
// even when a write fails, so the molecule is never left moved.
class CoordinateGuard {
 public:
  explicit CoordinateGuard(Atoms& a) : a_(a), x_(a.x), y_(a.y), z_(a.z) {}
  ~CoordinateGuard() {
    a_.x = x_;
    a_.y = y_;
    a_.z = z_;
  }
  CoordinateGuard(const CoordinateGuard&) = delete;
  CoordinateGuard& operator=(const CoordinateGuard&) = delete;

 private:
  Atoms& a_;
  Table<float, kMaxAtoms> x_, y_, z_;
};

float massOf(const Atoms& a, int32_t i) { return a.atmass(a.itype(i)); }

Mat3 inertiaTensor(const Atoms& a) {
  float ixx = 0.0f, iyy = 0.0f, izz = 0.0f, pxy = 0.0f, pxz = 0.0f, pyz = 0.0f;
  for (int32_t i = 1; i <= a.natoms; ++i) {
    const float m = massOf(a, i), x = a.x(i), y = a.y(i), z = a.z(i);
    ixx += m * (y * y + z * z);
    iyy += m * (x * x + z * z);
    izz += m * (x * x + y * y);
    pxy += m * x * y;
    pxz += m * x * z;
    pyz += m * y * z;
  }
  Mat3 h;
  h(1, 1) = ixx;
  h(2, 2) = iyy;
  h(3, 3) = izz;
  h(1, 2) = h(2, 1) = -pxy;
  h(1, 3) = h(3, 1) = -pxz;
  h(2, 3) = h(3, 2) = -pyz;
  return h;
}

// Projects every atom on the principal axes (smallest moment first).
void toPrincipalFrame(Atoms& a, const Mat3& u) {
  for (int32_t i = 1; i <= a.natoms; ++i) {
    const float x = a.x(i), y = a.y(i), z = a.z(i);
    a.x(i) = u(1, 1) * x + u(2, 1) * y + u(3, 1) * z;
    a.y(i) = u(1, 2) * x + u(2, 2) * y + u(3, 2) * z;
    a.z(i) = u(1, 3) * x + u(2, 3) * y + u(3, 3) * z;
  }
}

void printAndPunchFrame(State& st, int32_t iout, int32_t ipun) {
  const Atoms& a = st.atoms;
  OutputFile& out = st.units.out(iout);
  write(out,
        "(1H0,5X,'COORDINATES TRANSLATED TO NEW ORIGIN WHICH IS ',   'CENTER OF MASS'/1H ,14X,'(COORDINATES ARE PUNCHED UNDER',        ' ZP4 FORMAT)')");
  for (int32_t i = 1; i <= a.natoms; ++i) {
    write(out, "(1H ,9X,A2,1H(,I2,1H),3F12.5,3X,1H(,I2,1H))",
          {Val(a.atsym(a.itype(i))), Val(i), Val(a.x(i)), Val(a.y(i)), Val(a.z(i)),
           Val(a.itype(i))});
  }
  requirePunchable(st, iout, "PUNCHED CENTRE-OF-MASS COORDINATES");
  OutputFile& punch = st.units.out(ipun);
  write(punch, "('TRANSLATED COORDINATES')");
  std::vector<Val> cards;
  for (int32_t i = 1; i <= a.natoms; ++i) {
    cards.insert(cards.end(), {Val(a.x(i)), Val(a.y(i)), Val(a.z(i)), Val(a.itype(i))});
  }
  write(punch, "(3F10.5,I5,1X,'TRNS')", cards);
}

}  // namespace

void hdiag(Mat3& h, Mat3& u) {
  u = Mat3{};
  for (int k = 1; k <= 3; ++k) u(k, k) = 1.0f;
  float sum = 0.0f;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      if (i != j) sum += h(i, j) * h(i, j);
    }
  }
  const float vi = std::sqrt(sum);
  if (vi <= 0.0f) return;   // already diagonal
  const float vf = vi / 1.0e8f;

  int rotations = 0;
  float v = vi;
  for (;;) {
    v = v / 3.0f;
    bool rotated;
    do {
      rotated = false;
      for (int i = 2; i <= 3; ++i) {
        for (int j = 1; j < i; ++j) {
          if (std::fabs(h(j, i)) < v) continue;
          if (++rotations > kMaxRotations) return;
          rotate(h, u, j, i);
          rotated = true;
        }
      }
    } while (rotated);
    if (v <= vf) return;
  }
}

void ixyz(State& st, int32_t iout, int32_t ipun) {
  Atoms& a = st.atoms;
  OutputFile& out = st.units.out(iout);

  float mass = 0.0f, sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (int32_t i = 1; i <= a.natoms; ++i) {
    const float m = massOf(a, i);
    mass += m;
    sx += m * a.x(i);
    sy += m * a.y(i);
    sz += m * a.z(i);
  }
  // Without mass there is no centre of mass and no moment: the report is
  // replaced by an error line and the job goes on. The rest of the job
  // does not depend on these figures, and dividing by zero would print
  // NaN and punch it as coordinates.
  if (mass == 0.0f) {
    write(out,
          "(1H0,'* * * * * ERROR - TOTAL MASS OF THE MOLECULE IS ZERO.  ','NO CENTER OF MASS OR MOMENTS OF INERTIA')");
    return;
  }
  const float xc = sx / mass, yc = sy / mass, zc = sz / mass;
  write(out, "(1H0,5X,'CENTER OF MASS'/10X,'X =',F9.5,3X,'Y =',F9.5,3X,   'Z =',F9.5)",
        {Val(xc), Val(yc), Val(zc)});

  CoordinateGuard keep(a);
  for (int32_t i = 1; i <= a.natoms; ++i) {
    a.x(i) = a.x(i) - xc;
    a.y(i) = a.y(i) - yc;
    a.z(i) = a.z(i) - zc;
  }
  Frame f;
  f.h = inertiaTensor(a);
  hdiag(f.h, f.u);
  sortMoments(f);
  toPrincipalFrame(a, f.u);
  if (st.trans.itrans > 1) printAndPunchFrame(st, iout, ipun);
  write(out,
        "(1H0,5X,'MOMENT OF INERTIA WITH THE PRINCIPAL AXES ',       '(UNIT = 10**(-39) GM*CM**2)'/,                                   /10X,'IX=',F9.4,5X,'IY=',F9.4,5X,'IZ=',F9.4/)",
        {Val(f.h(1, 1) / kMomentUnit), Val(f.h(2, 2) / kMomentUnit),
         Val(f.h(3, 3) / kMomentUnit)});
}

}  // namespace korvel
