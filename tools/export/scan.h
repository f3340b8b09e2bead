#pragma once
// Driver scans: a table of every record (angles, steric energy, terms)
// and a plot of energy against angle, or a heat map over two angles.
#include <string>
#include <vector>

#include "export/records.h"

namespace korvel::tools {

// One line per record: name, deck, job, title, point, geometry, the
// driven dihedrals and angles, the steric energy and each term (kcal/mol).
std::string scanCsv(const std::vector<ExportRecord>& records);

// One panel per driven job: energy against angle for one dihedral, a heat
// map for two. Throws std::runtime_error when no record is driven.
std::string scanSvg(const std::vector<ExportRecord>& records);

}  // namespace korvel::tools
