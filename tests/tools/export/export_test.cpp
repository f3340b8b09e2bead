// korvel-export on results of korvel-run: the driven butane scan, bond
// orders from the prep map, a two-dihedral heat map, refusals.
#include <gtest/gtest.h>

#include <GraphMol/FileParsers/MolSupplier.h>
#include <GraphMol/ROMol.h>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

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
  // Gauche, the eclipsed maximum at 120 degrees, anti lowest.
  EXPECT_NEAR(energies[0], 3.0, 0.3);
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
  const auto e = exportTo(r, "sdf", "p.sdf");
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.err.find("does not fit the 9 listed atoms"), std::string::npos) << e.err;

  RDKit::SDMolSupplier sdf(r.dir / "p.sdf", false, false);
  std::unique_ptr<RDKit::ROMol> mapped(sdf.next()), plain(sdf.next());
  ASSERT_TRUE(mapped && plain);
  EXPECT_EQ(mapped->getBondBetweenAtoms(0, 1)->getBondType(), RDKit::Bond::DOUBLE);
  EXPECT_EQ(mapped->getBondBetweenAtoms(1, 2)->getBondType(), RDKit::Bond::SINGLE);
  EXPECT_EQ(mapped->getProp<std::string>("SMILES"), "C=CC");
  EXPECT_EQ(plain->getBondBetweenAtoms(0, 1)->getBondType(), RDKit::Bond::SINGLE);
  EXPECT_EQ(plain->getNumBonds(), 8u);
  EXPECT_FALSE(plain->hasProp("SMILES"));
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
  EXPECT_EQ(rows[1][column(rows[0], "steric_energy")], "3.2398");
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
