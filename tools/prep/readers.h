#pragma once
// Reading molecules with RDKit: SMILES, .smi, SDF/MOL (V2000 and V3000)
// and XYZ. The only translation unit of korvel-prep that includes RDKit.
#include <string>
#include <vector>

#include "molecule.h"

namespace RDKit {
class ROMol;
class Conformer;
}  // namespace RDKit

namespace korvel::prep {

struct ReadOptions {
  int conformers = 1;    // conformers embedded for a molecule without 3D coordinates
  int seed = 42;         // seed of the distance-geometry embedding
  bool charges = false;  // compute Gasteiger charges
};

// One molecule of an input: its conformers ready for typing, or the reason
// it could not be read (the message names the source and record).
struct Record {
  std::vector<Molecule> conformers;
  std::string error;
  std::vector<std::string> notes;  // what was changed on reading (a salt left out), naming the record
};

// A file by its extension (.sdf, .mol, .xyz, .smi). Throws PrepError when
// the file cannot be opened or its extension is not one of these.
std::vector<Record> readFile(const std::string& path, const ReadOptions& options);

// One SMILES given on the command line (source "smiles").
Record readSmiles(const std::string& smiles, const std::string& title, int record,
                  const ReadOptions& options);

// korvel-prep's view of one conformer of an RDKit molecule with explicit
// hydrogens: its atoms (element, position, charge, radicals, aromaticity,
// the Gasteiger charge when `charges`) and bonds in RDKit's order, with
// the title, source and record of `base` and the given canonical SMILES.
Molecule toMolecule(const RDKit::ROMol& mol, const RDKit::Conformer& conf, const Molecule& base,
                    const std::string& smiles, bool charges);

}  // namespace korvel::prep
