// Every analytic first and second derivative of an atom step against
// central differences of the whole-molecule energy: term by term and
// summed, for every atom of molecules that hold each kind of atom the
// minimizer treats differently, with and without carried terminal atoms.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "driver/driver.h"
#include "energy/vdw_kernel.h"
#include "minimize/fixture.h"

namespace korvel::testing {
namespace {

struct TermCase {
  const char* name;
  unsigned keep;
};

const TermCase kTerms[] = {
    {"stretching", kStretch},          {"bending", kBend},
    {"stretch-bend", kStretchBend},    {"out-of-plane", kOutOfPlane},
    {"torsion", kTorsion},             {"van der Waals", kVdw},
    {"electrostatic", kElectro},       {"all terms", kAll},
};

void checkAllAtoms(MinMolecule& m, unsigned keep, const std::string& what) {
  m.keepOnly(keep);
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  for (int carry = 0; carry <= 1; ++carry) {
    for (int i = 1; i <= m.st.atoms.natoms; ++i) expectDerivativesMatch(m.st, i, carry, what);
  }
}

// Isobutene: terminal hydrogens (5-12), methyl centres carrying their
// hydrogens (3, 4), two trigonal centres (1, 2) out of plane, and each of
// their plane atoms (2, 5, 6 of atom 1; 1, 3, 4 of atom 2); bond dipoles
// along C=C, C-C and C-H, pairs sharing an atom counted (mode 1).
TEST(Derivatives, TrigonalMoleculeWithDipolesTermByTerm) {
  for (const TermCase& t : kTerms) {
    MinMolecule m = isobutene();
    m.dipoles(1, {{1, 2, 0.3f}, {2, 3, 0.4f}, {2, 4, -0.4f}, {3, 7, 0.6f}, {1, 5, 0.5f}});
    checkAllAtoms(m, t.keep, std::string("dipoles ") + t.name);
  }
}

TEST(Derivatives, DipolesSharingNoAtomOnly) {
  MinMolecule m = isobutene();
  m.dipoles(0, {{1, 2, 0.3f}, {2, 3, 0.4f}, {4, 10, -0.4f}, {3, 7, 0.6f}, {1, 5, 0.5f}});
  checkAllAtoms(m, kElectro, "dipoles, mode 0");
}

TEST(Derivatives, AtomicCharges) {
  MinMolecule m = isobutene();
  m.charges({-0.2f, 0.1f, -0.05f, 0.0f, 0.1f, 0.08f, 0.03f, 0.0f, -0.04f, 0.02f, 0.05f, 0.01f});
  checkAllAtoms(m, kElectro, "charges");
  MinMolecule all = isobutene();
  all.charges({-0.2f, 0.1f, -0.05f, 0.0f, 0.1f, 0.08f, 0.03f, 0.0f, -0.04f, 0.02f, 0.05f, 0.01f});
  checkAllAtoms(all, kAll, "charges with all terms");
}

// A planar trigonal centre: the out-of-plane angle is zero and the energy
// is smooth there; its curvature across the plane must not be lost.
TEST(Derivatives, PlanarTrigonalCentre) {
  MinMolecule m = isobutene(true);
  checkAllAtoms(m, kAll, "planar");
  MinMolecule oop = isobutene(true);
  checkAllAtoms(oop, kOutOfPlane, "planar out-of-plane");
}

// Symmetry images follow the atom they are generated from: the step of
// that atom differentiates the energy of both.
TEST(Derivatives, SymmetryImagesFollowTheirAtom) {
  MinMolecule m = mirroredIsobutene();
  m.dipoles(1, {{1, 5, 0.5f}, {1, 6, 0.5f}, {2, 3, 0.4f}, {2, 4, 0.4f}});
  checkAllAtoms(m, kAll, "symmetry");
}

// Atoms in a three- and a four-membered ring, with the torsions and
// angles those rings make.
TEST(Derivatives, SmallRingsTermByTerm) {
  for (const TermCase& t : kTerms) {
    if (t.keep == kOutOfPlane || t.keep == kElectro) continue;  // no trigonal centre, no dipoles
    MinMolecule m = smallRings();
    checkAllAtoms(m, t.keep, std::string("rings ") + t.name);
  }
}

// Atoms of driven dihedrals restrained towards their targets, the
// first and the second dihedral each with its own target.
TEST(Derivatives, DrivenDihedralRestraints) {
  MinMolecule m = isobutene();
  m.drive(5, 1, 2, 3, 150.0f);
  m.drive(1, 2, 4, 10, 75.0f, true);
  checkAllAtoms(m, kTorsion, "restraints");
  MinMolecule all = isobutene();
  all.drive(5, 1, 2, 3, 150.0f);
  all.drive(1, 2, 4, 10, 75.0f, true);
  checkAllAtoms(all, kAll, "restraints with all terms");
}

// The restraints as the driver itself sets them up for its first point:
// its own constant sets, the torsions pointed at them and the targets.
TEST(Derivatives, RestraintsAtAPointSetUpByTheDriver) {
  const std::string scratch =
      (std::filesystem::temp_directory_path() / "korvel-derivatives-unit12.kl").string();
  for (unsigned keep : {unsigned{kTorsion}, unsigned{kAll}}) {
    MinMolecule m = isobutene();
    auto& d = m.st.ddrive;
    m.st.units.connectScratch(12, ScratchFile::create(scratch));
    d.iscr = 12;
    d.idrive = 1;
    const int32_t first[] = {5, 1, 2, 3}, second[] = {1, 2, 4, 10};
    for (int k = 1; k <= 4; ++k) {
      d.iad1(k) = first[k - 1];
      d.iad2(k) = second[k - 1];
    }
    d.ph1s = d.ph1e = 150.0f;
    d.ph2s = d.ph2e = 75.0f;
    const int32_t sets = m.st.omeg.nset;
    int32_t icode = 0, link = 0;
    driver(m.st, icode, link);
    ASSERT_EQ(link, 2);
    ASSERT_EQ(m.st.omeg.nset, sets + 2);
    EXPECT_EQ(m.st.omeg.icon(d.kt1), sets + 1);
    EXPECT_EQ(m.st.omeg.icon(d.kt2), sets + 2);
    checkAllAtoms(m, keep, "driven point");
  }
  std::remove(scratch.c_str());
}

// Every angle at its natural value: the bending curvature is still there
// (a step that ignored it would see a flat energy across the angle).
TEST(Derivatives, AnglesAtTheirNaturalValues) {
  MinMolecule m = smallRings();
  m.keepOnly(kBend | kStretch);
  const auto x = m.coords(0), y = m.coords(1), z = m.coords(2);
  // Set every natural angle to the angle as it stands.
  auto& a = m.st.atoms;
  int n = 0;
  for (int i = 1; i <= a.natoms; ++i) {
    const int nb = a.nbound(i);
    static constexpr int kPairs[6][2] = {{1, 2}, {1, 3}, {1, 4}, {2, 3}, {2, 4}, {3, 4}};
    static constexpr int kPairs3[3][2] = {{1, 2}, {1, 3}, {2, 3}};
    const int count = nb < 2 ? 0 : nb == 2 ? 1 : nb == 3 ? 3 : 6;
    for (int k = 0; k < count; ++k) {
      const int p = a.ibound(i, nb == 3 ? kPairs3[k][0] : kPairs[k][0]);
      const int q = a.ibound(i, nb == 3 ? kPairs3[k][1] : kPairs[k][1]);
      const double ux = x[i - 1] - x[p - 1], uy = y[i - 1] - y[p - 1], uz = z[i - 1] - z[p - 1];
      const double vx = x[i - 1] - x[q - 1], vy = y[i - 1] - y[q - 1], vz = z[i - 1] - z[q - 1];
      const double c = (ux * vx + uy * vy + uz * vz) /
                       std::sqrt((ux * ux + uy * uy + uz * uz) * (vx * vx + vy * vy + vz * vz));
      m.st.thet.tzero(++n) = static_cast<float>(std::acos(c) * 57.29577951308232);
    }
  }
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  for (int i = 1; i <= a.natoms; ++i) {
    expectDerivativesMatch(m.st, i, 0, "natural angles");
    EXPECT_GT(m.st.derivr.hxx + m.st.derivr.hyy + m.st.derivr.hzz, 0.0f);
  }
}

// Two hydrogens pressed together so that their van der Waals sites are
// inside the switch point (P > 3.311): the P^2 wall and its derivatives,
// with the sites relocated towards their carbons.
TEST(Derivatives, VanDerWaalsWallAtCloseContact) {
  MinMolecule m = isobutene();
  auto& a = m.st.atoms;
  const float h = m.st.bnd.hfact;
  // Site of 7 = site of 5 + (0.75, 0.2, 0.1): place atom 7 accordingly.
  const float s5[3] = {a.x(1) + h * (a.x(5) - a.x(1)), a.y(1) + h * (a.y(5) - a.y(1)),
                       a.z(1) + h * (a.z(5) - a.z(1))};
  const float s7[3] = {s5[0] + 0.75f, s5[1] + 0.2f, s5[2] + 0.1f};
  a.x(7) = a.x(3) + (s7[0] - a.x(3)) / h;
  a.y(7) = a.y(3) + (s7[1] - a.y(3)) / h;
  a.z(7) = a.z(3) + (s7[2] - a.z(3)) / h;
  const double r = std::sqrt(0.75 * 0.75 + 0.2 * 0.2 + 0.1 * 0.1);
  ASSERT_GT(2.0 * m.st.bnd.rvdw(kH) / r, 3.311);
  checkAllAtoms(m, kVdw, "wall");
}

// Eclipsed and anti torsions (cosine +-1): finite derivatives that match.
TEST(Derivatives, EclipsedAndAntiTorsions) {
  // Butane skeleton with hydrogens only at the ends: 1-2-3-4 anti, and
  // 5-1-2-... staggered.
  std::vector<Atom> atoms{{0, 0, 0, kC3},         {1.53, 0, 0, kC3},  {2.04, 1.44, 0, kC3},
                          {3.57, 1.44, 0, kC3},   {-0.37, 0.52, 0.9, kH}, {-0.37, -1.05, 0, kH},
                          {-0.37, 0.52, -0.9, kH}};
  for (double eclipse : {0.0, 1.0}) {
    MinMolecule m(atoms, {{1, 2, 3, 4}}, {{1, 5}, {1, 6}, {1, 7}});
    if (eclipse != 0.0) {
      // Atom 4 on the same side as atom 1: the torsion 1-2-3-4 eclipsed.
      m.st.atoms.x(4) = 0.51f;
      m.st.atoms.y(4) = 1.44f;
    }
    checkAllAtoms(m, kTorsion, eclipse != 0.0 ? "eclipsed" : "anti");
  }
}

TEST(Derivatives, MissingAngleStopsTheRunNamingTheCentre) {
  MinMolecule m = isobutene();
  // Angle 3-2-4 goes missing from the list.
  for (int k = 1; k <= m.st.thet.nthet; ++k) {
    if (m.st.thet.iang(k) == ipack(0, 3, 2, 4)) m.st.thet.iang(k) = ipack(0, 3, 2, 9);
  }
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  setupAtom(m.st, 3);
  try {
    atomDerivatives(m.st);
    FAIL() << "no stop";
  } catch (const RunEnd& e) {
    // The job cannot go on without the constant: the run fails.
    EXPECT_EQ(e.status(), kStatusStop);
  }
  EXPECT_EQ(m.mol.listing().back(), "0* * * * * ERROR - CONSTANT NOT FOUND FOR ANGLES INVOLVING ATOM   2");
}

TEST(Derivatives, MissingTorsionStopsTheRunNamingTheAtom) {
  MinMolecule m = isobutene();
  // Drop torsion 5-1-2-3 from the list.
  auto& om = m.st.omeg;
  for (int t = 1; t <= om.nomeg; ++t) {
    if (om.iomeg(t) == ipack(3, 2, 1, 5)) om.iomeg(t) = ipack(3, 2, 1, 99);
  }
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  setupAtom(m.st, 5);
  try {
    atomDerivatives(m.st);
    FAIL() << "no stop";
  } catch (const RunEnd& e) {
    // The job cannot go on without the constant: the run fails.
    EXPECT_EQ(e.status(), kStatusStop);
  }
  EXPECT_EQ(m.mol.listing().back(),
            "0* * * * * ERROR - CONSTANT NOT FOUND FOR DIHEDRAL ANGLE INVOLVING ATOM   5");
}

// A torsion whose constant set is 0 adds nothing.
TEST(Derivatives, TorsionWithoutConstantsAddsNothing) {
  MinMolecule m = isobutene();
  m.keepOnly(kTorsion);
  for (int t = 1; t <= m.st.omeg.nomeg; ++t) m.st.omeg.icon(t) = 0;
  InternalUnits units(m.st);
  prepareMinimizer(m.st);
  const Derivatives d = analytic(m.st, 1, 0);
  for (double v : d.g) EXPECT_EQ(v, 0.0);
  for (double v : d.h) EXPECT_EQ(v, 0.0);
}

// The atom step with the scalar van der Waals kernel and with each vector
// kernel the processor runs: the same derivatives for every atom, with
// sites pressed into the wall, symmetry images left out, dipoles on.
TEST(Derivatives, EveryVanDerWaalsKernelGivesTheSameStep) {
  const VdwKernel was = vdwKernel();
  const auto steps = [](VdwKernel k) {
    useVdwKernel(k);
    MinMolecule m = isobutene();
    m.dipoles(1, {{1, 2, 0.3f}, {2, 3, 0.4f}, {3, 7, 0.6f}});
    m.st.atoms.x(7) = m.st.atoms.x(5) + 0.9f;  // a hydrogen pair deep in the wall
    m.st.atoms.y(7) = m.st.atoms.y(5) + 0.3f;
    m.st.atoms.z(7) = m.st.atoms.z(5);
    InternalUnits units(m.st);
    prepareMinimizer(m.st);
    std::vector<Derivatives> d;
    for (int carry = 0; carry <= 1; ++carry) {
      for (int i = 1; i <= m.st.atoms.natoms; ++i) d.push_back(analytic(m.st, i, carry));
    }
    return d;
  };
  const std::vector<Derivatives> scalar = steps(VdwKernel::scalar);
  for (VdwKernel k : {VdwKernel::avx2, VdwKernel::avx512}) {
    if (useVdwKernel(k) != k) continue;
    const std::vector<Derivatives> vec = steps(k);
    ASSERT_EQ(vec.size(), scalar.size());
    for (std::size_t n = 0; n < vec.size(); ++n) {
      for (std::size_t c = 0; c < 3; ++c) {
        EXPECT_NEAR(vec[n].g[c], scalar[n].g[c], 1e-12 * (1.0 + std::fabs(scalar[n].g[c])))
            << vdwKernelName(k) << " step " << n << " gradient " << c;
      }
      for (std::size_t c = 0; c < 6; ++c) {
        EXPECT_NEAR(vec[n].h[c], scalar[n].h[c], 1e-12 * (1.0 + std::fabs(scalar[n].h[c])))
            << vdwKernelName(k) << " step " << n << " Hessian " << c;
      }
    }
  }
  useVdwKernel(was);
}

}  // namespace
}  // namespace korvel::testing
