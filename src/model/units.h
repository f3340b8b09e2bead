#pragma once
// The unit factors of the program, each written once. They are 32-bit
// floats where the arithmetic they enter is in floats, so that every use
// rounds as before; the double charge factor is the minimizer's.

namespace korvel::units {

// Angles.
inline constexpr float kDegreesPerRadian = 57.29578f;
inline constexpr float kRadiansPerDegree = 0.017453292f;
// The shorter factor the turning of atoms about an axis uses (the driver's
// rigid turns and the orientation options); its angles round with it.
inline constexpr float kRadiansPerDegreeTurn = 0.017453f;

// Energies.
// mdyn A to kcal/mol, twice 71.94: the minimizer's factor for the
// stretching, bending, stretch-bend and out-of-plane constants.
inline constexpr float kInternalEnergy = 143.88f;
// Half of it, the stretching and bending energies' factor (K/2 in mdyn A).
inline constexpr float kStretchEnergy = 71.94f;
// The report's bending factor: 71.94 per radian^2 taken per degree^2
// (mdyn A/rad^2 times deg^2 to kcal/mol), for angles in degrees.
inline constexpr float kBendEnergy = 0.02191418f;
// The report's stretch-bend factor: 143.88 per radian taken per degree
// (mdyn/rad times deg A to kcal/mol), for the angle in degrees.
inline constexpr float kStretchBendEnergy = 2.51118f;
// Dipole-dipole energy: debye^2/A^3 to kcal/mol (divided by the
// dielectric constant).
inline constexpr float kDipoleFactor = 14.388f;
// Charge-charge energy: e^2/A to kcal/mol, 14.39418 x 4.80298^2.
inline constexpr float kCoulomb = 332.05383f;
// The minimizer's charge factor, with its sign: minus 332.0538.
inline constexpr double kChargeDerivativeFactor = -332.0538;
// Electron charge times one angstrom, in debye.
inline constexpr float kDebyePerElectronAngstrom = 4.80298f;

}  // namespace korvel::units
