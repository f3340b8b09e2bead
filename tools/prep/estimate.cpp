/*
 * Reads a generic-rules file into Rules and checks that every rule name the classifiers below can
 * return is defined. For each constant that stage 1 reports missing, it maps the deck atoms back
 * to input atoms and sorts the local chemistry into a rule through Chem. Chem builds one adjacency
 * list per call and answers geometry, donor, pi, carbonyl and ring-size questions for torsionRule,
 * bendRule and stretchRule. The rule's values become formatted card images, with counters for the
 * capacity checks and one map entry per card, all gathered in a ConstantCards.
 */
#include "estimate.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <queue>
#include <set>
#include <sstream>

#include "deck.h"
#include "format/card_formats.h"

namespace korvel::prep {

namespace {

// ---- the rule file ----------------------------------------------------------

const std::vector<std::string> kTorsionRules = {
    "linear", "double", "aromatic", "amide", "ester", "conj-carbonyl", "conjugated", "donor-pi",
    "donor-pi-s", "sp3-sp2-double", "sp3-sp2-single", "sp3-aromatic", "sp3-sp3", "lonepair-pair"};
const std::vector<std::string> kBendRules = {
    "linear", "ring3", "ring4", "trigonal", "trigonal-ring5", "trigonal-exo", "trigonal-n2",
    "tetra-c", "tetra-exo3", "tetra-exo4", "tetra-n", "tetra-o", "tetra-s", "tetra-other",
    "hyper-oo", "hyper-ox", "hyper-xx", "sulfoxide-ox", "sulfoxide-xx"};

// The whole token must parse. For "1.5x", stod stops after 3 of 4 characters and the token is
// refused. "inf" and "nan" parse but fail isfinite. A token with no digits, or one out of range,
// makes stod throw; used is then set to 0 and the token is refused too.
double number(const std::string& text, const std::string& where) {
  std::size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || !std::isfinite(v)) throw PrepError(where + ": '" + text + "' is not a number");
  return v;
}

// ---- the molecule's chemistry ---------------------------------------------

enum class Geo { Linear, Trigonal, Hyper, Tetra };

// Chem holds references, so the molecule, the types and the facts must outlive it. Each bond is
// entered twice in nb, once from each end, with its order kept as read (1.5 marks aromatic).
struct Chem {
  const Molecule& m;
  const std::vector<int>& types;
  const DatabaseFacts& facts;
  std::vector<std::vector<std::pair<int, double>>> nb;  // neighbour, bond order (0-based)

  Chem(const Molecule& mol, const std::vector<int>& t, const DatabaseFacts& f) : m(mol), types(t), facts(f) {
    nb.resize(m.atoms.size());
    for (const Bond& b : m.bonds) {
      nb[b.a].emplace_back(b.b, b.order);
      nb[b.b].emplace_back(b.a, b.order);
    }
  }
  int z(int i) const { return m.atoms[i].element; }
  int degree(int i) const { return static_cast<int>(nb[i].size()); }
  // The result is 0 when k is not a neighbour of i.
  double order(int i, int k) const {
    for (auto [n, o] : nb[i])
      if (n == k) return o;
    return 0;
  }
  // Bond orders are compared exactly, so count(i, 1.5) finds only bonds stored as exactly 1.5.
  int count(int i, double o) const {
    int c = 0;
    for (auto [n, bo] : nb[i]) c += bo == o;
    return c;
  }
  // facts.typeClass is indexed by type number. Types outside 1..99 get class 0.
  int typeClass(int i) const {
    const int t = types[i];
    return t >= 1 && t <= 99 ? facts.typeClass[t] : 0;
  }
  bool aromatic(int i) const { return m.atoms[i].aromatic || count(i, 1.5) > 0; }
  // A charge-separated nitro group or N-oxide: N+ with a double bond to O
  // and a single bond to O-; both N-O bonds count as order 1.5.
  double effectiveOrder(int i, int k) const {
    const double o = order(i, k);
    auto nitro = [&](int n, int o2) {
      if (z(n) != 7 || m.atoms[n].formalCharge != 1 || z(o2) != 8) return false;
      int oxygens = 0;
      // An oxygen counts if it is double-bonded to n or has charge -1, so N+(=O)O- gives 2. The
      // caller tests both directions of the bond.
      for (auto [x, bo] : nb[n]) oxygens += z(x) == 8 && (bo == 2 || m.atoms[x].formalCharge == -1);
      return oxygens >= 2;
    };
    if (nitro(i, k) || nitro(k, i)) return 1.5;
    return o;
  }
  // The order of tests decides ties. For example, an S with an S=O bond and three neighbours is
  // Hyper before the aromatic or double-bond tests can make it Trigonal.
  Geo geo(int i) const {
    const int cls = typeClass(i);
    if (cls == 1) return Geo::Linear;
    const int d = degree(i), doubles = count(i, 2), triples = count(i, 3);
    // This covers a nitrile carbon (two neighbours, one triple bond) or an allene centre (two
    // double bonds).
    if ((z(i) == 6 || z(i) == 7) && d == 2 && (triples > 0 || doubles >= 2)) return Geo::Linear;
    if ((z(i) == 16 || z(i) == 15) && doubles > 0 && d >= 3) return Geo::Hyper;
    if (cls == 2 || aromatic(i)) return Geo::Trigonal;
    if (doubles == 1 && d <= 3 && (z(i) == 6 || z(i) == 7 || z(i) == 8 || z(i) == 16)) return Geo::Trigonal;
    if (z(i) == 7 && m.atoms[i].formalCharge == 1 && doubles >= 1) return Geo::Trigonal;
    return Geo::Tetra;
  }
  // A donor is a neutral, unsaturated-free, non-aromatic N with three neighbours, or O or S with
  // two.
  bool donor(int i) const {
    if (aromatic(i) || count(i, 2) > 0 || count(i, 3) > 0 || m.atoms[i].formalCharge != 0) return false;
    const int d = degree(i);
    return (z(i) == 7 && d == 3) || (z(i) == 8 && d == 2) || (z(i) == 16 && d == 2);
  }
  bool pi(int i) const {
    if (geo(i) == Geo::Hyper || geo(i) == Geo::Linear) return false;
    return aromatic(i) || count(i, 2) > 0;
  }
  bool carbonylLike(int i) const {
    if (geo(i) == Geo::Hyper || !(z(i) == 6 || z(i) == 7 || z(i) == 16)) return false;
    for (auto [x, bo] : nb[i])
      if (bo == 2 && (z(x) == 8 || z(x) == 16 || z(x) == 7)) return true;
    // the N of a charge-separated nitro group
    if (z(i) == 7 && m.atoms[i].formalCharge == 1)
      for (auto [x, bo] : nb[i])
        if (z(x) == 8 && bo == 2) return true;
    return false;
  }
  // Size of the smallest ring holding the path a-b-c (0: none up to 8
  // atoms): the shortest path from a to c that avoids b, plus b.
  int ringThrough(int a, int b, int c) const {
    // This is a breadth-first search from a that never enters b. A path of dist bonds from a to c
    // holds dist + 1 atoms, and b closes the ring, giving dist + 2. In cyclohexane, dist is 4 and
    // the result is 6. Nodes at distance 7 are still compared with c but are not expanded.
    std::vector<int> dist(m.atoms.size(), -1);
    std::queue<int> q;
    dist[a] = 0;
    q.push(a);
    while (!q.empty()) {
      const int v = q.front();
      q.pop();
      if (v == c) return dist[v] + 2;
      if (dist[v] >= 7) continue;
      for (auto [w, bo] : nb[v]) {
        if (w == b || dist[w] >= 0) continue;
        dist[w] = dist[v] + 1;
        q.push(w);
      }
    }
    return 0;
  }
};

// The period serves as a badger key. Every Z above 36 falls into period 5.
int period(int z) {
  if (z <= 2) return 1;
  if (z <= 10) return 2;
  if (z <= 18) return 3;
  if (z <= 36) return 4;
  return 5;
}

std::string kindName(Missing::Kind k) {
  switch (k) {
    case Missing::Kind::Torsion: return "torsion";
    case Missing::Kind::Bend: return "bend";
    case Missing::Kind::OutOfPlane: return "out-of-plane";
    case Missing::Kind::Stretch: return "stretch";
  }
  return "";
}

// b-c is the turning bond. The tests run from the bond's own order outward. For C(=O)-N, b is pi
// and carbonyl-like and c is an N donor, which gives "amide".
std::string torsionRule(const Chem& ch, int a, int b, int c, int d) {
  if (ch.geo(b) == Geo::Linear || ch.geo(c) == Geo::Linear) return "linear";
  const double o = ch.effectiveOrder(b, c);
  if (o == 1.5) return "aromatic";
  if (o >= 2) return "double";
  const bool db = ch.donor(b), dc = ch.donor(c), pb = ch.pi(b), pc = ch.pi(c);
  if (pb && pc) return ch.carbonylLike(b) || ch.carbonylLike(c) ? "conj-carbonyl" : "conjugated";
  if ((pb && dc) || (pc && db)) {
    const int p = pb ? b : c, q = pb ? c : b;
    if (ch.carbonylLike(p)) return ch.z(q) == 7 ? "amide" : "ester";
    return ch.z(q) == 16 ? "donor-pi-s" : "donor-pi";
  }
  if (db && dc) return "lonepair-pair";
  // Only one end is pi and the other is no donor. For the pi end, the outer atom on that side (a
  // or d) decides double versus single.
  if (pb || pc) {
    const int p = pb ? b : c, end = pb ? a : d;
    if (ch.aromatic(p)) return "sp3-aromatic";
    return ch.order(p, end) >= 2 ? "sp3-sp2-double" : "sp3-sp2-single";
  }
  return "sp3-sp3";
}

// The rule and natural angle of angle a-b-c (centre b) in table `ring`.
std::pair<std::string, double> bendRule(const Chem& ch, const Rules& rules, int a, int b, int c, int ring) {
  // Index 2 is theta0, the third value of each bend rule.
  auto theta = [&](const std::string& r) { return rules.bend.at(r)[2]; };
  // x.ring comes from stage 1 and takes priority over any geometry or path test.
  if (ring == 3) return {"ring3", theta("ring3")};
  if (ring == 4) return {"ring4", theta("ring4")};
  const Geo g = ch.geo(b);
  if (g == Geo::Linear) return {"linear", theta("linear")};
  const int n = ch.ringThrough(a, b, c);
  if (g == Geo::Trigonal) {
    if (n == 3) return {"ring3", theta("ring3")};
    if (n == 4) return {"ring4", theta("ring4")};
    if (n == 5) return {"trigonal-ring5", theta("trigonal-ring5")};
    if (n == 6) return ch.z(b) == 7 && ch.degree(b) == 2 ? std::pair<std::string, double>{"trigonal-n2", theta("trigonal-n2")}
                                                         : std::pair<std::string, double>{"trigonal", theta("trigonal")};
    // This is an N with two neighbours that lies in no ring of 3 to 6 atoms along this path.
    if (ch.z(b) == 7 && ch.degree(b) == 2) return {"trigonal-n2", theta("trigonal-n2")};
    // What the centre's ring angles leave of 360 degrees, shared by the
    // angles that are not ring angles (this one among them).
    auto natural = [&](int x, int y) -> double {
      const int s = ch.ringThrough(x, b, y);
      if (s == 3) return theta("ring3");
      if (s == 4) return theta("ring4");
      if (s == 5) return theta("trigonal-ring5");
      if (s == 6) return theta("trigonal");
      return 0;
    };
    std::vector<int> nbrs;
    for (auto [x, bo] : ch.nb[b]) nbrs.push_back(x);
    // The centre's other angles are tallied. Ring angles take their rule's theta0 and add to
    // known; non-ring angles, including this one, share what is left. If trigonal-ring5 were 108,
    // a three-neighbour centre would get (360 − 108) / 2 = 126.
    double known = 0;
    int unknown = 1;  // this angle
    bool anyRing = false;
    for (std::size_t i = 0; i < nbrs.size(); ++i)
      for (std::size_t k = i + 1; k < nbrs.size(); ++k) {
        const int x = nbrs[i], y = nbrs[k];
        if ((x == a && y == c) || (x == c && y == a)) continue;
        const double v = natural(x, y);
        if (v > 0) {
          known += v;
          anyRing = true;
        } else {
          ++unknown;
        }
      }
    // The fallback is plain trigonal when no other angle lies in a ring, or when the centre does
    // not have exactly three neighbours.
    if (!anyRing || nbrs.size() != 3) return {"trigonal", theta("trigonal")};
    return {"trigonal-exo", (360.0 - known) / unknown};
  }
  if (g == Geo::Hyper) {
    int doubles = 0;
    // An end counts as a double if it is double-bonded to b or is a terminal oxygen. A centre with
    // three neighbours takes the sulfoxide rules.
    for (int x : {a, c}) doubles += ch.order(b, x) >= 2 || (ch.z(x) == 8 && ch.degree(x) == 1);
    const bool sulfoxide = ch.degree(b) == 3;
    const std::string r = doubles >= 2 ? "hyper-oo"
                          : doubles == 1 ? (sulfoxide ? "sulfoxide-ox" : "hyper-ox")
                                         : (sulfoxide ? "sulfoxide-xx" : "hyper-xx");
    return {r, theta(r)};
  }
  if (n == 3) return {"ring3", theta("ring3")};
  if (n == 4) return {"ring4", theta("ring4")};
  // Exocyclic at a small-ring atom: a ring through b holding one end.
  int smallest = 0;
  for (auto [x, bo] : ch.nb[b])
    for (auto [y, bo2] : ch.nb[b]) {
      if (x >= y) continue;
      const bool thisAngle = (x == a && y == c) || (x == c && y == a);
      if (thisAngle) continue;
      const int s = ch.ringThrough(x, b, y);
      if (s == 3 || s == 4) smallest = smallest == 0 ? s : std::min(smallest, s);
    }
  if (smallest == 3) return {"tetra-exo3", theta("tetra-exo3")};
  if (smallest == 4) return {"tetra-exo4", theta("tetra-exo4")};
  const std::string r = ch.z(b) == 6 ? "tetra-c" : ch.z(b) == 7 ? "tetra-n" : ch.z(b) == 8 ? "tetra-o"
                        : ch.z(b) == 16 ? "tetra-s" : "tetra-other";
  return {r, theta(r)};
}

struct StretchEstimate {
  double ks = 0, l0 = 0;
  std::string rule;
};

// The length comes from a matching pair rule if there is one, otherwise from covalent radii. The
// force constant follows A / (l0 − d)^3 with the period pair's A and d.
StretchEstimate stretchRule(const Chem& ch, const Rules& rules, int i, int k) {
  const double o = ch.effectiveOrder(i, k);
  const std::string ea = ch.m.atoms[i].symbol, eb = ch.m.atoms[k].symbol;
  StretchEstimate s;
  // The order must match exactly. When several pairs match, the last one in the file wins.
  for (const auto& p : rules.pairs) {
    if (p.order == o && ((p.a == ea && p.b == eb) || (p.a == eb && p.b == ea))) {
      s.l0 = p.length;
      s.rule = "pair " + p.a + "-" + p.b;
    }
  }
  if (s.rule.empty()) {
    auto radius = [&](int x, const std::string& e) -> double {
      const auto found = rules.radius.find(e);
      if (found == rules.radius.end())
        throw PrepError(ch.m.where() + ": input atom " + std::to_string(x + 1) + " (" + e +
                        ") has no covalent radius in the generic rules, so its bonds cannot be estimated");
      const Geo g = ch.geo(x);
      // A multiple bond uses the sp3 radius (column 0) and is shortened below by the order term.
      // With a coefficient of 0.71 and order 2, that is 0.71 · log10 2 ≈ 0.214. A single bond
      // picks its column by geometry: 2 for linear, 1 for trigonal, 0 otherwise.
      if (o > 1) return found->second[0];
      return g == Geo::Linear ? found->second[2] : g == Geo::Trigonal ? found->second[1] : found->second[0];
    };
    s.l0 = radius(i, ea) + radius(k, eb) - (o > 1 ? rules.orderCoefficient * std::log10(o) : 0.0);
    s.rule = "radii";
  }
  int pa = period(ch.z(i)), pb = period(ch.z(k));
  // Periods are sorted so the key is (low, high). Unlisted pairs fall back to (0, 0), which
  // readRules requires.
  if (pa > pb) std::swap(pa, pb);
  auto found = rules.badger.find({pa, pb});
  if (found == rules.badger.end()) found = rules.badger.find({0, 0});
  const auto [A, d] = found->second;
  // The gap is floored at 0.3, and ks is clamped to 1.5..20. With A = 2 and a gap of 0.5, ks = 2 /
  // 0.125 = 16.
  const double gap = std::max(s.l0 - d, 0.3);
  s.ks = std::clamp(A / (gap * gap * gap), 1.5, 20.0);
  s.rule += ", Badger";
  return s;
}


}  // namespace

// Each line holds a kind followed by its fields, and '#' starts a comment. Blank lines are
// skipped. A name given twice keeps its last values.
Rules readRules(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw PrepError(path + ": the generic rules cannot be opened");
  Rules r;
  std::string line;
  int n = 0;
  bool order = false;
  while (std::getline(in, line)) {
    ++n;
    const std::string where = path + ", line " + std::to_string(n);
    const auto hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream s(line);
    std::string kind;
    if (!(s >> kind)) continue;
    // This reads exactly count numbers, refusing the line if fewer are present.
    auto values = [&](int count) {
      std::vector<double> v;
      std::string t;
      for (int i = 0; i < count; ++i) {
        if (!(s >> t)) throw PrepError(where + ": " + kind + " needs " + std::to_string(count) + " values");
        v.push_back(number(t, where));
      }
      return v;
    };
    std::string name;
    if (kind == "torsion") {
      s >> name;
      r.torsion[name] = values(3);
    } else if (kind == "bend") {
      s >> name;
      r.bend[name] = values(3);
    } else if (kind == "outofplane") {
      s >> name;
      r.outOfPlane[name] = values(1)[0];
    } else if (kind == "radius") {
      s >> name;
      r.radius[name] = values(3);
    } else if (kind == "bondorder") {
      r.orderCoefficient = values(1)[0];
      order = true;
    } else if (kind == "pair") {
      Rules::Pair p;
      s >> p.a >> p.b;
      const auto v = values(2);
      p.order = v[0];
      p.length = v[1];
      r.pairs.push_back(p);
    } else if (kind == "badger") {
      const auto v = values(4);
      // The two period fields are truncated to integers to form the key.
      r.badger[{static_cast<int>(v[0]), static_cast<int>(v[1])}] = {v[2], v[3]};
    } else {
      throw PrepError(where + ": unknown rule kind '" + kind + "'");
    }
  }
  // These checks run after the whole file, so rules may appear in any order.
  for (const auto& t : kTorsionRules)
    if (!r.torsion.count(t)) throw PrepError(path + ": the torsion rule '" + t + "' is missing");
  for (const auto& b : kBendRules)
    if (!r.bend.count(b)) throw PrepError(path + ": the bend rule '" + b + "' is missing");
  for (const char* o : {"hydrogen", "heavy"})
    if (!r.outOfPlane.count(o)) throw PrepError(path + ": the outofplane rule '" + std::string(o) + "' is missing");
  if (!order) throw PrepError(path + ": the bondorder rule is missing");
  if (!r.badger.count({0, 0})) throw PrepError(path + ": the badger rule for other periods (0 0) is missing");
  return r;
}

// Cards follow the order of missing. Each entry adds one card and one map estimate.
ConstantCards estimateConstants(const std::vector<Missing>& missing, const Molecule& m,
                                const std::vector<int>& deckToInput, const std::vector<int>& types,
                                const Rules& rules, const DatabaseFacts& facts) {
  ConstantCards out;
  const Chem ch(m, types, facts);
  // Deck atom n (1-based) becomes a 0-based input atom. at() throws if n is out of range.
  auto in = [&](int deckAtom) { return deckToInput.at(deckAtom - 1) - 1; };
  // f punches with 5 decimals, while round3 keeps 3 decimals for the stored values.
  auto f = [](double v) { return Val(punched(v, 5)); };
  const std::string where = m.where();
  auto round3 = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  for (const Missing& x : missing) {
    tools::MapEstimate e;
    e.kind = kindName(x.kind);
    switch (x.kind) {
      case Missing::Kind::Torsion: {
        const int a = in(x.atoms[0]), b = in(x.atoms[1]), c = in(x.atoms[2]), d = in(x.atoms[3]);
        const std::string rule = torsionRule(ch, a, b, c, d);
        const auto& v = rules.torsion.at(rule);
        // The first field is 4 for a 4-ring torsion and 0 otherwise, matching the counter chosen
        // below.
        out.torsion += cards(card::kTorsion,
                             {x.ring == 4 ? 4 : 0, x.types[0], x.types[1], x.types[2], x.types[3], f(v[0]), f(v[1]), f(v[2])},
                             where);
        ++out.nt;
        (x.ring == 4 ? out.newTorsions4 : out.newTorsions)++;
        e.types = {x.types[0], x.types[1], x.types[2], x.types[3]};
        e.values = {v[0], v[1], v[2]};
        e.rule = rule;
        break;
      }
      case Missing::Kind::Bend: {
        const int a = in(x.atoms[0]), b = in(x.atoms[1]), c = in(x.atoms[2]);
        const auto [rule, theta] = bendRule(ch, rules, a, b, c, x.ring);
        // An H at either end selects the second force-constant column.
        const bool h = ch.z(a) == 1 || ch.z(c) == 1;
        double kb = rules.bend.at(rule)[h ? 1 : 0], ksb = 0;
        if (x.j != 0) {
          // The entry exists: only its natural angle for this J is new.
          kb = x.entryKb;
          ksb = x.entryKsb;
        }
        out.bend += cards(card::kBend,
                          {x.ring, x.types[0], x.types[1], x.types[2], f(kb), f(round3(theta)), f(ksb), x.j}, where);
        ++out.nb;
        // Only a new entry (j == 0) takes a table slot, so only those are counted for the capacity
        // checks.
        if (x.j == 0) (x.ring == 4 ? out.newBends4 : x.ring == 3 ? out.newBends3 : out.newBends)++;
        e.types = {x.types[0], x.types[1], x.types[2]};
        e.values = {round3(kb), round3(theta), ksb};
        e.j = x.j;
        e.rule = rule;
        break;
      }
      case Missing::Kind::OutOfPlane: {
        const int t = x.types[1];
        // The out-of-plane atom's element comes from the symbol of its type.
        const bool h = t >= 1 && t <= 99 && facts.symbol[t] == "H";
        const std::string rule = h ? "hydrogen" : "heavy";
        const double k = rules.outOfPlane.at(rule);
        // An out-of-plane card is a bending card with no first type.
        out.bend += cards(card::kBend, {0, 0, x.types[0], x.types[1], f(k), f(0), f(0), 0}, where);
        ++out.nb;
        // A centre of type 2 with out-of-plane type 5 gives key 205.
        out.outOfPlaneKeys.push_back(100 * x.types[0] + x.types[1]);
        e.types = {x.types[0], x.types[1]};
        e.values = {k};
        e.rule = rule;
        break;
      }
      case Missing::Kind::Stretch: {
        // Stage 1 asks by type pair only. The first bond whose sorted types match stands for every
        // bond of that pair.
        int bi = -1, bk = -1;
        for (const Bond& b : m.bonds) {
          const int t1 = types[b.a], t2 = types[b.b];
          if (std::min(t1, t2) == x.types[0] && std::max(t1, t2) == x.types[1]) {
            bi = b.a;
            bk = b.b;
            break;
          }
        }
        if (bi < 0) throw PrepError(m.where() + ": korvel asks for stretching constants of types " +
                                    std::to_string(x.types[0]) + "-" + std::to_string(x.types[1]) +
                                    ", which no bond of the molecule has");
        const StretchEstimate s = stretchRule(ch, rules, bi, bk);
        const double ks = round3(s.ks), l0 = round3(s.l0);
        out.stretch += cards(card::kStretch, {x.types[0], x.types[1], f(ks), f(l0),
                            f(round3(0.72 * ks)), f(0.2)}, where);
        ++out.ns;
        ++out.newStretches;
        e.types = {x.types[0], x.types[1]};
        e.values = {ks, l0};
        e.rule = s.rule;
        break;
      }
    }
    e.ring = x.ring;
    out.estimated.push_back(e);
  }
  return out;
}

}  // namespace korvel::prep
