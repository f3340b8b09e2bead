#pragma once
// Molecule files from export records, written with RDKit's writers: SDF
// (bond orders and the energy terms as properties), multi-frame XYZ, PDB.
#include <cstdio>
#include <string>
#include <vector>

#include "export/records.h"

namespace korvel::tools {

enum class MoleculeFormat { sdf, xyz, pdb };

// The whole file. An element symbol RDKit does not know becomes a dummy
// atom, with a warning on `log`.
std::string writeMolecules(const std::vector<ExportRecord>& records, MoleculeFormat format,
                           std::FILE* log);

}  // namespace korvel::tools
