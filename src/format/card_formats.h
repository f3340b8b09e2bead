#pragma once
// The format texts of the input deck's cards. The deck reader and the
// parameter routines read each card with its text here; whatever writes a
// deck for korvel (korvel-prep) writes the card with the same text, so the
// two cannot drift apart.

namespace korvel::card {

// Header: title (30 words of 2 characters), number of atoms, print
// option, restricted atoms, input form, initial-energy-only flag,
// constants-card flag.
inline constexpr const char* kHeader = "(30A2,I5,I2,I3,I1,I1,I3)";
// Options: connected-atom lists, then (after 15 columns) ring option,
// attached pairs, symmetry cards, coordinate options, centre of mass,
// label cards, electrostatics, calculation option, then (after 10
// columns) cut-off option and driver option.
inline constexpr const char* kOptions = "(I5,15X,8I5,10X,2I5)";
// Atomic charges, eight to a card.
inline constexpr const char* kCharges = "(8F10.5)";
// A connected-atom list; attached pairs of the normal input form, eight
// pairs to a card.
inline constexpr const char* kAtomNumbers = "(16I5)";
// An attached pair of the one-per-card input form.
inline constexpr const char* kAttachedPair = "(2I5)";
// Coordinates and type, two atoms to a card (normal input form) or one.
inline constexpr const char* kCoordinates = "(2(3F10.5,I5,5X))";
inline constexpr const char* kCoordinate = "(3F10.5,I5,5X)";
// Constants card: numbers of torsional, stretching, van der Waals and
// bending cards and of the other constant cards, then the dielectric
// constant and three further factors.
inline constexpr const char* kConstants = "(7I5,5X,3F5.0,5X,F5.0)";
// Torsional constants: ring flag, four types, V1 V2 V3.
inline constexpr const char* kTorsion = "(I1,I4,3I5,3F10.5)";
// Bending (or out-of-plane) constants: ring flag, three types, K(B),
// THETA(0), K(SB), angle type J.
inline constexpr const char* kBend = "(I1,I4,2I5,5X,3F10.5,I5)";
// Stretching constants: two types, K(S), L(0), bond dipole, its position.
inline constexpr const char* kStretch = "(2I5,4F10.5)";
// Driver: atoms, first angle, last angle and increment of each of two
// driven dihedrals.
inline constexpr const char* kDriver = "(4I5,5X,3F5.0,4I5,5X,3F5.0)";

}  // namespace korvel::card
