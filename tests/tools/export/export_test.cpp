// korvel-export on results of korvel-run: the driven butane scan, bond
// orders from the prep map, a two-dihedral heat map, refusals.
#include <gtest/gtest.h>

#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/DistGeomHelpers/Embedder.h>
#include <GraphMol/FileParsers/FileParsers.h>
#include <GraphMol/MolOps.h>
#include <GraphMol/ROMol.h>
#include <GraphMol/RWMol.h>
#include <GraphMol/SmilesParse/SmilesParse.h>
#include <GraphMol/SmilesParse/SmilesWrite.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

#include "results/records.h"

#include "tools/support/tool_run.h"

namespace fs = std::filesystem;
namespace pt = boost::property_tree;
using korvel::testing::exampleJob;
using korvel::testing::runTool;
using korvel::testing::TempDir;
using korvel::testing::writeText;

namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      row.push_back(cell);
      cell.clear();
    } else if (c == '\n') {
      row.push_back(cell);
      rows.push_back(row);
      row.clear();
      cell.clear();
    } else {
      cell += c;
    }
  }
  return rows;
}

std::size_t column(const std::vector<std::string>& header, const std::string& name) {
  const auto it = std::find(header.begin(), header.end(), name);
  EXPECT_NE(it, header.end()) << name;
  return static_cast<std::size_t>(it - header.begin());
}

// Every element under `node` with the given name and class, depth first.
void collect(const pt::ptree& node, const std::string& name, const std::string& cls,
             std::vector<const pt::ptree*>& out) {
  for (const auto& [key, child] : node) {
    if (key == name && child.get<std::string>("<xmlattr>.class", "") == cls) out.push_back(&child);
    collect(child, name, cls, out);
  }
}

void collectText(const pt::ptree& node, std::string& out) {
  for (const auto& [key, child] : node) {
    if (key == "text") out += child.get_value<std::string>() + "\n";
    collectText(child, out);
  }
}

struct Results {
  TempDir dir;
  int status = -1;
  std::string err;
};

// korvel-run on decks written into a fresh directory.
void run(Results& r, const std::vector<std::pair<std::string, std::string>>& files,
         const std::vector<std::string>& decks) {
  for (const auto& [name, text] : files) writeText(r.dir / name, text);
  std::vector<std::string> args = decks;
  args.insert(args.end(), {"-o", "res"});
  const auto out = runTool(KORVEL_RUN_BINARY, args, r.dir.path());
  r.status = out.status;
  r.err = out.err;
}

korvel::testing::ToolResult exportTo(const Results& r, const std::string& format, const std::string& file) {
  return runTool(KORVEL_EXPORT_BINARY, {"res", "-f", format, "-o", file}, r.dir.path());
}

}  // namespace

TEST(KorvelExport, DrivenButaneScanGivesThirteenPointsInEveryFormat) {
  Results r;
  run(r, {{"butane-drive.kl", slurp(std::string(KORVEL_SOURCE_DIR) + "/examples/butane-drive.kl")}},
      {"butane-drive.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* f : {"csv", "svg", "sdf", "xyz", "pdb"}) {
    const auto e = exportTo(r, f, std::string("scan.") + f);
    ASSERT_EQ(e.status, 0) << f << ": " << e.err;
  }

  const auto rows = csvRows(slurp(r.dir / "scan.csv"));
  ASSERT_EQ(rows.size(), 14u);
  const auto& h = rows[0];
  std::vector<double> angles, energies;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][column(h, "dihedral1")], "1-2-3-4");
    EXPECT_EQ(rows[i][column(h, "point")], std::to_string(i));
    angles.push_back(std::stod(rows[i][column(h, "angle1")]));
    energies.push_back(std::stod(rows[i][column(h, "steric_energy")]));
    double terms = 0;
    for (const char* t : {"compression", "bending", "stretch_bend", "vdw_14", "vdw_other", "torsional"}) {
      terms += std::stod(rows[i][column(h, t)]);
    }
    EXPECT_NEAR(terms, energies.back(), 6e-4);
  }
  for (std::size_t i = 0; i < angles.size(); ++i) EXPECT_DOUBLE_EQ(angles[i], 60.0 + 10.0 * i);
  // Gauche (60 degrees) a little above anti, the eclipsed maximum at 120
  // degrees, anti lowest.
  EXPECT_NEAR(energies[0] - energies[12], 0.75, 0.3);
  EXPECT_EQ(std::max_element(energies.begin(), energies.end()) - energies.begin(), 6);
  EXPECT_EQ(std::min_element(energies.begin(), energies.end()) - energies.begin(), 12);

  pt::ptree svg;
  ASSERT_NO_THROW(pt::read_xml(r.dir / "scan.svg", svg));
  const pt::ptree& root = svg.get_child("svg");
  std::vector<const pt::ptree*> points;
  collect(root, "circle", "point", points);
  ASSERT_EQ(points.size(), 13u);
  double lastX = -1;
  for (std::size_t i = 0; i < points.size(); ++i) {
    EXPECT_DOUBLE_EQ(points[i]->get<double>("<xmlattr>.data-angle"), angles[i]);
    EXPECT_NEAR(points[i]->get<double>("<xmlattr>.data-energy"), energies[i], 1e-9);
    const double x = points[i]->get<double>("<xmlattr>.cx");
    EXPECT_GT(x, lastX);  // angle increases to the right
    lastX = x;
  }
  // Lower energy is higher on the page: the anti point sits lowest.
  EXPECT_GT(points[12]->get<double>("<xmlattr>.cy"), points[6]->get<double>("<xmlattr>.cy"));
  std::string labels;
  collectText(root, labels);
  EXPECT_NE(labels.find("Dihedral angle 1-2-3-4 (deg)"), std::string::npos) << labels;
  EXPECT_NE(labels.find("Final steric energy (kcal/mol)"), std::string::npos);

  RDKit::SDMolSupplier sdf(r.dir / "scan.sdf", false, false);
  int n = 0;
  while (!sdf.atEnd()) {
    std::unique_ptr<RDKit::ROMol> mol(sdf.next());
    ASSERT_TRUE(mol);
    EXPECT_EQ(mol->getNumAtoms(), 14u);
    EXPECT_EQ(mol->getNumBonds(), 13u);
    EXPECT_EQ(mol->getProp<std::string>("DRIVEN_ANGLE_1_DEG"), rows[static_cast<std::size_t>(n) + 1][column(h, "angle1")]);
    EXPECT_NEAR(std::stod(mol->getProp<std::string>("STERIC_ENERGY_KCAL")), energies[static_cast<std::size_t>(n)], 1e-9);
    ++n;
  }
  EXPECT_EQ(n, 13);
  const std::string xyz = slurp(r.dir / "scan.xyz");
  std::size_t frames = 0;
  for (std::size_t at = 0; (at = xyz.find("14\n", at)) != std::string::npos; at += 3) {
    if (at == 0 || xyz[at - 1] == '\n') ++frames;
  }
  EXPECT_EQ(frames, 13u);
  const std::string pdb = slurp(r.dir / "scan.pdb");
  EXPECT_NE(pdb.find("MODEL       13"), std::string::npos);
}

#ifdef KORVEL_PREP_BINARY
// The whole way from a SMILES: prep writes the deck, its driver card and
// the map; run and export give the scan with the map's atoms.
TEST(KorvelExport, ButaneScanFromSmilesThroughPrepRunAndExport) {
  Results r;
  const auto prep = runTool(KORVEL_PREP_BINARY,
                            {"--smiles", "CCCC", "--title", "butane scan", "--drive", "1,2,3,4:60:180:10",
                             "--driver-option", "2", "-o", "scan.kl"},
                            r.dir.path());
  ASSERT_EQ(prep.status, 0) << prep.err;
  run(r, {}, {"scan.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(exportTo(r, "csv", "scan.csv").status, 0);
  ASSERT_EQ(exportTo(r, "svg", "scan.svg").status, 0);
  ASSERT_EQ(exportTo(r, "sdf", "scan.sdf").status, 0);
  const auto rows = csvRows(slurp(r.dir / "scan.csv"));
  ASSERT_EQ(rows.size(), 14u);
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_DOUBLE_EQ(std::fabs(std::stod(rows[i][column(rows[0], "angle1")])), 50.0 + 10.0 * i);
  }
  pt::ptree svg;
  ASSERT_NO_THROW(pt::read_xml(r.dir / "scan.svg", svg));
  std::vector<const pt::ptree*> points;
  collect(svg.get_child("svg"), "circle", "point", points);
  EXPECT_EQ(points.size(), 13u);
  RDKit::SDMolSupplier sdf(r.dir / "scan.sdf", false, false);
  std::unique_ptr<RDKit::ROMol> first(sdf.next());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->getProp<std::string>("SMILES"), "CCCC");
  EXPECT_EQ(first->getNumAtoms(), 14u);
}
// The README's first commands, twice in one directory: prep, run with
// --resume (the second time keeps the result), one export writing the
// SDF and the plot, their formats from the extensions.
TEST(KorvelExport, TheQuickStartRunsTwice) {
  Results r;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    const auto prep = runTool(KORVEL_PREP_BINARY, {"--smiles", "CCCC", "--title", "butane", "--drive", "1,2,3,4:0:360:15",
                                                   "--driver-option", "2", "-o", "butane.kl"},
                              r.dir.path());
    ASSERT_EQ(prep.status, 0) << prep.err;
    const auto run = runTool(KORVEL_RUN_BINARY, {"butane.kl", "-o", "results", "--resume"}, r.dir.path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto e = runTool(KORVEL_EXPORT_BINARY, {"results", "-o", "butane.sdf", "-o", "scan.svg"}, r.dir.path());
    ASSERT_EQ(e.status, 0) << e.err;
    EXPECT_NE(e.err.find("25 record(s) written to scan.svg"), std::string::npos) << e.err;
    pt::ptree svg;
    ASSERT_NO_THROW(pt::read_xml(r.dir / "scan.svg", svg));
    RDKit::SDMolSupplier sdf(r.dir / "butane.sdf", false, false);
    std::size_t n = 0;
    while (!sdf.atEnd()) {
      std::unique_ptr<RDKit::ROMol> m(sdf.next());
      if (m) ++n;
    }
    EXPECT_EQ(n, 25u);
  }
  const auto unknown = runTool(KORVEL_EXPORT_BINARY, {"results", "-o", "scan.png"}, r.dir.path());
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("-o scan.png: give the format with -f"), std::string::npos) << unknown.err;
}

// E and Z 2-butene from an SDF whose hydrogens come between the carbons:
// the export has the input's atom order and the stereo of each double
// bond.
TEST(KorvelExport, StereoAndTheInputsAtomOrderSurviveTheRoundTrip) {
  Results r;
  std::string sdf;
  std::vector<std::vector<int>> inputElements;
  for (const char* smiles : {"C/C=C/C", "C/C=C\\C"}) {
    std::unique_ptr<RDKit::RWMol> mol(RDKit::SmilesToMol(smiles));
    ASSERT_TRUE(mol);
    RDKit::MolOps::addHs(*mol);
    RDKit::DGeomHelpers::EmbedParameters params = RDKit::DGeomHelpers::ETKDGv3;
    params.randomSeed = 3;
    ASSERT_GE(RDKit::DGeomHelpers::EmbedMolecule(*mol, params), 0);
    // Each carbon followed by its hydrogens.
    std::vector<unsigned> order;
    for (const auto* a : mol->atoms()) {
      if (a->getAtomicNum() != 6) continue;
      order.push_back(a->getIdx());
      for (const auto* nb : mol->atomNeighbors(a)) {
        if (nb->getAtomicNum() == 1) order.push_back(nb->getIdx());
      }
    }
    std::unique_ptr<RDKit::ROMol> mixed(RDKit::MolOps::renumberAtoms(*mol, order));
    mixed->setProp("_Name", smiles);
    std::vector<int> elements;
    for (const auto* a : mixed->atoms()) elements.push_back(a->getAtomicNum());
    inputElements.push_back(elements);
    sdf += RDKit::MolToMolBlock(*mixed, true, -1, false) + "$$$$\n";
  }
  writeText(r.dir / "butenes.sdf", sdf);
  const auto prep = runTool(KORVEL_PREP_BINARY, {"butenes.sdf", "-o", "b.kl"}, r.dir.path());
  ASSERT_EQ(prep.status, 0) << prep.err;
  run(r, {}, {"b.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* format : {"sdf", "xyz"}) {
    const auto e = exportTo(r, format, std::string("out.") + format);
    ASSERT_EQ(e.status, 0) << e.err;
  }
  RDKit::SDMolSupplier out(r.dir / "out.sdf", true, false);
  const char* expected[] = {"C/C=C/C", "C/C=C\\C"};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(expected[k]);
    std::unique_ptr<RDKit::ROMol> m(out.next());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getProp<std::string>("KORVEL_ATOM_ORDER"), "input");
    ASSERT_EQ(m->getNumAtoms(), inputElements[k].size());
    for (unsigned i = 0; i < m->getNumAtoms(); ++i) EXPECT_EQ(m->getAtomWithIdx(i)->getAtomicNum(), inputElements[k][i]) << i;
    std::unique_ptr<RDKit::ROMol> heavy(RDKit::MolOps::removeHs(*m));
    EXPECT_EQ(RDKit::MolToSmiles(*heavy), expected[k]);
  }
  // The XYZ frames too are in the input's order: a hydrogen second.
  const std::string xyz = slurp(r.dir / "out.xyz");
  std::istringstream lines(xyz);
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 1), "C");
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 1), "H");
}
#endif

TEST(KorvelExport, BondOrdersAndElementsComeFromTheMap) {
  // Propene's map: the C=C bond double. A second job whose map does not
  // fit its atoms falls back to the listing's single bonds.
  std::string map = R"({"version": 1, "deck": "p.kl", "jobs": [
    {"job": 1, "title": "propene", "source": "propene.smi", "record": 1, "conformer": 1,
     "smiles": "C=CC", "atoms": [)";
  const char* elements[] = {"C", "C", "C", "H", "H", "H", "H", "H", "H"};
  for (int i = 1; i <= 9; ++i) {
    map += std::string(i > 1 ? "," : "") + R"({"deck": )" + std::to_string(i) + R"(, "input": )" +
           std::to_string(i) + R"(, "element": ")" + elements[i - 1] + R"(", "type": 1})";
  }
  map += R"(], "bonds": [{"a": 1, "b": 2, "order": 2}, {"a": 2, "b": 3, "order": 1},
     {"a": 1, "b": 4, "order": 1}, {"a": 1, "b": 5, "order": 1}, {"a": 2, "b": 6, "order": 1},
     {"a": 3, "b": 7, "order": 1}, {"a": 3, "b": 8, "order": 1}, {"a": 3, "b": 9, "order": 1}],
     "drive": []},
    {"job": 2, "title": "short", "atoms": [{"deck": 1, "input": 1, "element": "C", "type": 1}],
     "bonds": []}]})";
  Results r;
  run(r, {{"p.kl", exampleJob("propene.kl") + exampleJob("propene.kl") + "\n"}, {"p.kl.map.json", map}},
      {"p.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The second job's map is not the map of its atoms: the export is
  // refused naming the job, and nothing is written.
  const auto stale = exportTo(r, "sdf", "p.sdf");
  EXPECT_EQ(stale.status, 2);
  EXPECT_NE(stale.err.find("job p-002-"), std::string::npos) << stale.err;
  EXPECT_NE(stale.err.find("names 1 atoms, the listing 9"), std::string::npos) << stale.err;
  EXPECT_FALSE(fs::exists(r.dir / "p.sdf"));

  const auto records = korvel::tools::readResults(r.dir / "res");
  ASSERT_EQ(records.size(), 2u);
  const auto e = runTool(KORVEL_EXPORT_BINARY, {"res/" + records[0].dir, "-f", "sdf", "-o", "p.sdf"}, r.dir.path());
  ASSERT_EQ(e.status, 0) << e.err;
  RDKit::SDMolSupplier sdf(r.dir / "p.sdf", false, false);
  std::unique_ptr<RDKit::ROMol> mapped(sdf.next());
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->getBondBetweenAtoms(0, 1)->getBondType(), RDKit::Bond::DOUBLE);
  EXPECT_EQ(mapped->getBondBetweenAtoms(1, 2)->getBondType(), RDKit::Bond::SINGLE);
  EXPECT_EQ(mapped->getProp<std::string>("SMILES"), "C=CC");
  // Without a map the listing's bonds are single.
  fs::remove(r.dir / ("res/" + records[1].dir + "/map.json"));
  const auto plainRun = runTool(KORVEL_EXPORT_BINARY, {"res/" + records[1].dir, "-f", "sdf", "-o", "q.sdf"}, r.dir.path());
  ASSERT_EQ(plainRun.status, 0) << plainRun.err;
  RDKit::SDMolSupplier sdf2(r.dir / "q.sdf", false, false);
  std::unique_ptr<RDKit::ROMol> plain(sdf2.next());
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->getBondBetweenAtoms(0, 1)->getBondType(), RDKit::Bond::SINGLE);
  EXPECT_EQ(plain->getNumBonds(), 8u);
  EXPECT_FALSE(plain->hasProp("SMILES"));
}

TEST(KorvelExport, AMapWithOtherElementsIsRefusedNamingTheJob) {
  // Nine atoms as the listing has, but not its elements: the map of some
  // other molecule left beside a re-made deck.
  std::string map = R"({"version": 1, "jobs": [{"job": 1, "title": "propene", "smiles": "CCO", "atoms": [)";
  const char* elements[] = {"C", "C", "O", "H", "H", "H", "H", "H", "H"};
  for (int i = 1; i <= 9; ++i) {
    map += std::string(i > 1 ? "," : "") + R"({"deck": )" + std::to_string(i) + R"(, "element": ")" +
           elements[i - 1] + R"("})";
  }
  map += R"(], "bonds": []}]})";
  Results r;
  run(r, {{"p.kl", exampleJob("propene.kl") + "\n"}, {"p.kl.map.json", map}}, {"p.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  writeText(r.dir / "keep.sdf", "old");
  const auto e = exportTo(r, "sdf", "keep.sdf");
  EXPECT_EQ(e.status, 2);
  EXPECT_NE(e.err.find("job p-001-"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("gives atom 3 as O, the listing as C"), std::string::npos) << e.err;
  EXPECT_EQ(slurp(r.dir / "keep.sdf"), "old");
}

// Only minimized geometries are exported: a job that ended on an error,
// a listing cut short and a scan missing points are left out and counted;
// --include-unminimized takes their start geometries, marked.
TEST(KorvelExport, WhatIsNotAMinimizedResultIsLeftOutAndCounted) {
  std::string drive = exampleJob("butane-drive.kl");
  const std::string scan = drive;
  const auto lastCard = drive.rfind('\n', drive.size() - 2) + 1;
  drive.replace(lastCard, 20, "    5    1    4   12");  // a dihedral butane lacks
  Results r;
  run(r, {{"a.kl", drive + "\n"}, {"b.kl", exampleJob("butane.kl") + "\n"}}, {"a.kl", "b.kl"});
  ASSERT_EQ(r.status, 1) << r.err;
  const auto e = exportTo(r, "sdf", "x.sdf");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("1 record(s) written to x.sdf, 1 job(s) left out"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("a-001-"), std::string::npos) << e.err;
  EXPECT_NE(e.err.find("status error"), std::string::npos) << e.err;
  {
    RDKit::SDMolSupplier sdf(r.dir / "x.sdf", false, false);
    std::unique_ptr<RDKit::ROMol> m(sdf.next());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->getProp<std::string>("KORVEL_DECK"), "b.kl");
    EXPECT_TRUE(sdf.atEnd());
  }
  const auto all = runTool(KORVEL_EXPORT_BINARY, {"res", "-f", "sdf", "-o", "y.sdf", "--include-unminimized"},
                           r.dir.path());
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_NE(all.err.find("2 record(s) written to y.sdf, 0 job(s) left out"), std::string::npos) << all.err;
  RDKit::SDMolSupplier sdf(r.dir / "y.sdf", false, false);
  std::unique_ptr<RDKit::ROMol> start(sdf.next()), done(sdf.next());
  ASSERT_TRUE(start && done);
  EXPECT_EQ(start->getProp<std::string>("KORVEL_GEOMETRY"), "initial");
  EXPECT_NE(start->getProp<std::string>("_Name").find("[not minimized]"), std::string::npos);
  EXPECT_EQ(done->getProp<std::string>("KORVEL_GEOMETRY"), "final");

  // The driven scan, its listing then cut: in a final report, after half
  // of its points, before its first point.
  Results s;
  run(s, {{"s.kl", scan + "\n"}}, {"s.kl"});
  ASSERT_EQ(s.status, 0) << s.err;
  const auto records = korvel::tools::readResults(s.dir / "res");
  ASSERT_EQ(records.size(), 1u);
  const std::string listing = s.dir / ("res/" + records[0].dir + "/output.kl");
  const std::string whole = slurp(listing);
  std::vector<std::size_t> part30;
  for (auto at = whole.find("PART 30"); at != std::string::npos; at = whole.find("PART 30", at + 1)) {
    part30.push_back(whole.rfind('\n', at) + 1);
  }
  ASSERT_EQ(part30.size(), 13u);
  const std::size_t cuts[] = {(part30[6] + part30[7]) / 2, part30[7], part30[0]};
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    writeText(listing, whole.substr(0, cut));
    const auto c = exportTo(s, "csv", "s.csv");
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("no job with a minimized geometry"), std::string::npos) << c.err;
    EXPECT_NE(c.err.find("cut short"), std::string::npos) << c.err;
    EXPECT_FALSE(fs::exists(s.dir / "s.csv"));
  }
  writeText(listing, whole);
  EXPECT_EQ(exportTo(s, "csv", "s.csv").status, 0);
  EXPECT_EQ(csvRows(slurp(s.dir / "s.csv")).size(), 14u);
}

// Outputs: a regular file replaced whole, keeping its permissions; a
// symbolic link followed to its target; a FIFO and a device written
// through, never replaced; a full device an error.
TEST(KorvelExport, OutputsGoThroughLinksAndSpecialFiles) {
  Results r;
  run(r, {{"b.kl", exampleJob("butane.kl") + "\n"}}, {"b.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path d = r.dir.path();

  writeText(r.dir / "kept.sdf", "old");
  fs::permissions(d / "kept.sdf", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(exportTo(r, "sdf", "kept.sdf").status, 0);
  EXPECT_NE(slurp(r.dir / "kept.sdf").find("M  END"), std::string::npos);
  EXPECT_EQ(fs::status(d / "kept.sdf").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  fs::create_directories(d / "out");
  writeText(r.dir / "out/real.sdf", "old");
  fs::create_symlink("out/real.sdf", d / "link.sdf");
  const auto linked = exportTo(r, "sdf", "link.sdf");
  ASSERT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(fs::is_symlink(d / "link.sdf"));
  EXPECT_NE(slurp(r.dir / "out/real.sdf").find("M  END"), std::string::npos);

  fs::create_symlink("out/none.sdf", d / "dangling.sdf");
  const auto dangling = exportTo(r, "sdf", "dangling.sdf");
  EXPECT_EQ(dangling.status, 2);
  EXPECT_NE(dangling.err.find("'dangling.sdf' is a symbolic link to a file that does not exist"), std::string::npos)
      << dangling.err;
  EXPECT_TRUE(fs::is_symlink(d / "dangling.sdf"));
  EXPECT_FALSE(fs::exists(d / "out/none.sdf"));

  const auto dir = exportTo(r, "sdf", "out");
  EXPECT_EQ(dir.status, 2);
  EXPECT_NE(dir.err.find("'out' is a directory"), std::string::npos) << dir.err;

  ASSERT_EQ(::mkfifo((r.dir / "pipe").c_str(), 0600), 0);
  std::string piped;
  std::thread reader([&] { piped = slurp(r.dir / "pipe"); });
  const auto fifo = exportTo(r, "xyz", "pipe");
  reader.join();
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_TRUE(fs::is_fifo(d / "pipe"));
  EXPECT_NE(piped.find("E="), std::string::npos) << piped;

  // Standard output by name, here a file the shell opened for appending:
  // written to, not replaced behind the shell's back.
  {
    const std::string cmd = "cd '" + r.dir.path() + "' && echo first >appended.txt && '" + KORVEL_EXPORT_BINARY +
                            "' res -f sdf -o /dev/stdout >>appended.txt 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << rc;
    const std::string appended = slurp(r.dir / "appended.txt");
    EXPECT_EQ(appended.rfind("first\n", 0), 0u) << appended;
    EXPECT_NE(appended.find("M  END"), std::string::npos);
  }
  EXPECT_EQ(exportTo(r, "sdf", "/dev/null").status, 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  if (fs::is_character_file("/dev/full")) {
    const auto full = exportTo(r, "sdf", "/dev/full");
    EXPECT_EQ(full.status, 2);
    EXPECT_NE(full.err.find("cannot write '/dev/full'"), std::string::npos) << full.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
    const std::string cmd = "cd '" + r.dir.path() + "' && '" + KORVEL_EXPORT_BINARY +
                            "' res -f sdf -o - >/dev/full 2>err.txt";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << rc;
    EXPECT_NE(slurp(r.dir / "err.txt").find("cannot write to standard output"), std::string::npos);
  }
  // No temporary file is left beside the outputs.
  for (const auto& entry : fs::directory_iterator(d)) {
    EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST(KorvelExport, TwoDrivenDihedralsGiveAHeatMap) {
  std::string deck = exampleJob("butane-drive2.kl");
  const auto last = deck.rfind('\n', deck.size() - 2) + 1;
  deck.replace(last, std::string::npos,
               "    1    2    3    4        60  180   60    5    1    2    3        60  180   60\n");
  Results r;
  run(r, {{"grid.kl", deck + "\n"}}, {"grid.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(exportTo(r, "svg", "grid.svg").status, 0);
  ASSERT_EQ(exportTo(r, "csv", "grid.csv").status, 0);
  const auto rows = csvRows(slurp(r.dir / "grid.csv"));
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[2][column(rows[0], "angle1")], "120.0");
  EXPECT_EQ(rows[2][column(rows[0], "dihedral2")], "5-1-2-3");
  EXPECT_EQ(rows[4][column(rows[0], "angle2")], "120.0");

  pt::ptree svg;
  ASSERT_NO_THROW(pt::read_xml(r.dir / "grid.svg", svg));
  std::vector<const pt::ptree*> cells;
  collect(svg.get_child("svg"), "rect", "cell", cells);
  ASSERT_EQ(cells.size(), 9u);
  std::set<std::pair<double, double>> corners;
  for (const auto* c : cells) {
    corners.insert({c->get<double>("<xmlattr>.x"), c->get<double>("<xmlattr>.y")});
  }
  EXPECT_EQ(corners.size(), 9u);  // no two points share a cell
  std::string labels;
  collectText(svg.get_child("svg"), labels);
  EXPECT_NE(labels.find("Dihedral angle 5-1-2-3 (deg)"), std::string::npos);
  EXPECT_NE(labels.find("kcal/mol"), std::string::npos);
}

TEST(KorvelExport, AJobThatEndsAfterStage1ExportsItsInitialGeometry) {
  std::string deck = exampleJob("butane.kl");
  deck[71] = '1';  // initial energy only
  Results r;
  run(r, {{"b.kl", deck + "\n"}}, {"b.kl"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(exportTo(r, "csv", "b.csv").status, 0);
  const auto rows = csvRows(slurp(r.dir / "b.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][column(rows[0], "geometry")], "initial");
  // The initial steric energy the run recorded for the job.
  const auto records = korvel::tools::readResults(r.dir / "res");
  ASSERT_EQ(records.size(), 1u);
  ASSERT_TRUE(records[0].initialEnergy);
  EXPECT_NEAR(std::stod(rows[1][column(rows[0], "steric_energy")]), *records[0].initialEnergy, 5e-5);
  const auto svg = exportTo(r, "svg", "b.svg");
  EXPECT_EQ(svg.status, 2);
  EXPECT_NE(svg.err.find("no driven points"), std::string::npos) << svg.err;
  EXPECT_FALSE(fs::exists(r.dir / "b.svg"));
}

TEST(KorvelExport, Refusals) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "res/job");
  writeText(dir / "res/job/result.json", R"({"order": 1, "deck": "d.kl", "job": 1, "title": "t",
      "dir": "job", "status": "ok"})");
  writeText(dir / "res/job/output.kl", "");
  writeText(dir / "res/job/map.json", "{ not json");
  writeText(dir / "keep.sdf", "old");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"missing", "-f", "sdf", "-o", "keep.sdf"}, "'missing' is not a directory"},
      {{"empty", "-f", "sdf", "-o", "keep.sdf"}, "holds no job results"},
      {{"res", "-f", "sdf", "-o", "keep.sdf"}, "res/job/map.json"},
      {{"res", "-f", "mol2", "-o", "keep.sdf"}, "mol2"},
      {{"res", "-f", "sdf"}, "--output"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto r = runTool(KORVEL_EXPORT_BINARY, c.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(slurp(dir / "keep.sdf"), "old");
  const auto help = runTool(KORVEL_EXPORT_BINARY, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Examples:"), std::string::npos);
  EXPECT_EQ(runTool(KORVEL_EXPORT_BINARY, {"--version"}).status, 0);
}
