#include "export/scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace korvel::tools {

namespace {

std::string num(double v, int decimals) {
  if (v != v) return "";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Tick marks at 1, 2 or 5 times a power of ten, about `want` of them.
std::vector<double> ticks(double lo, double hi, int want) {
  const double span = hi - lo;
  const double raw = span / want;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = mag;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    step = m * mag;
    if (step >= raw) break;
  }
  std::vector<double> out;
  for (double t = std::ceil(lo / step - 1e-9) * step; t <= hi + step * 1e-9; t += step) {
    out.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return out;
}

int decimalsFor(const std::vector<double>& ts) {
  if (ts.size() < 2) return 1;
  const double step = ts[1] - ts[0];
  return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// From dark blue through green to yellow, for t in 0..1.
std::string colour(double t) {
  static const double stops[][3] = {{68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  t = std::clamp(t, 0.0, 1.0) * 4.0;
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", static_cast<int>(stops[i][0] + f * (stops[i + 1][0] - stops[i][0])),
                static_cast<int>(stops[i][1] + f * (stops[i + 1][1] - stops[i][1])),
                static_cast<int>(stops[i][2] + f * (stops[i + 1][2] - stops[i][2])));
  return buf;
}

struct Range {
  double lo, hi;
};

Range padded(double lo, double hi, double pad, double empty) {
  if (!(hi > lo)) return {lo - empty, hi + empty};
  const double p = (hi - lo) * pad;
  return {lo - p, hi + p};
}

constexpr double kWidth = 680, kHeight = 440;
constexpr double kLeft = 90, kTop = 56, kBottom = 70;

std::string text(double x, double y, const std::string& s, const std::string& attrs = "") {
  return "<text x=\"" + num(x, 1) + "\" y=\"" + num(y, 1) + "\"" + attrs + ">" + xml(s) + "</text>\n";
}

std::string line(double x1, double y1, double x2, double y2, const std::string& attrs) {
  return "<line x1=\"" + num(x1, 1) + "\" y1=\"" + num(y1, 1) + "\" x2=\"" + num(x2, 1) + "\" y2=\"" +
         num(y2, 1) + "\" " + attrs + "/>\n";
}

std::string profile(const std::vector<const ExportRecord*>& points, double top) {
  const double right = 30;
  const double plotW = kWidth - kLeft - right, plotH = kHeight - kTop - kBottom;
  double amin = 1e300, amax = -1e300, emin = 1e300, emax = -1e300;
  for (const auto* p : points) {
    amin = std::min(amin, p->fixed[0].angle);
    amax = std::max(amax, p->fixed[0].angle);
    emin = std::min(emin, p->energy.total);
    emax = std::max(emax, p->energy.total);
  }
  const Range xr = padded(amin, amax, 0.0, 10.0);
  const Range yr = padded(emin, emax, 0.08, 1.0);
  auto X = [&](double a) { return kLeft + (a - xr.lo) / (xr.hi - xr.lo) * plotW; };
  auto Y = [&](double e) { return top + kTop + plotH - (e - yr.lo) / (yr.hi - yr.lo) * plotH; };

  std::string s = "<g class=\"panel\" data-kind=\"profile\">\n";
  s += text(kWidth / 2, top + 28, points.front()->title, " text-anchor=\"middle\" font-size=\"16\"");
  const auto xt = ticks(xr.lo, xr.hi, 8), yt = ticks(yr.lo, yr.hi, 6);
  for (double t : xt) {
    s += line(X(t), top + kTop, X(t), top + kTop + plotH, "stroke=\"#e0e0e0\"");
    s += text(X(t), top + kTop + plotH + 18, num(t, decimalsFor(xt)), " text-anchor=\"middle\" class=\"tick\"");
  }
  for (double t : yt) {
    s += line(kLeft, Y(t), kLeft + plotW, Y(t), "stroke=\"#e0e0e0\"");
    s += text(kLeft - 8, Y(t) + 4, num(t, decimalsFor(yt)), " text-anchor=\"end\" class=\"tick\"");
  }
  s += "<rect x=\"" + num(kLeft, 1) + "\" y=\"" + num(top + kTop, 1) + "\" width=\"" + num(plotW, 1) +
       "\" height=\"" + num(plotH, 1) + "\" fill=\"none\" stroke=\"black\"/>\n";
  s += text(kLeft + plotW / 2, top + kHeight - 22,
            "Dihedral angle " + dihedralName(points.front()->fixed[0]) + " (deg)",
            " text-anchor=\"middle\" class=\"axis-label\"");
  const double ly = top + kTop + plotH / 2;
  s += text(24, ly, "Final steric energy (kcal/mol)",
            " text-anchor=\"middle\" class=\"axis-label\" transform=\"rotate(-90 24 " + num(ly, 1) + ")\"");
  std::string poly;
  for (const auto* p : points) poly += num(X(p->fixed[0].angle), 2) + "," + num(Y(p->energy.total), 2) + " ";
  s += "<polyline fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"2\" points=\"" + poly + "\"/>\n";
  for (const auto* p : points) {
    s += "<circle class=\"point\" cx=\"" + num(X(p->fixed[0].angle), 2) + "\" cy=\"" + num(Y(p->energy.total), 2) +
         "\" r=\"4\" fill=\"#1f77b4\" data-angle=\"" + num(p->fixed[0].angle, 1) + "\" data-energy=\"" +
         num(p->energy.total, 4) + "\"><title>" + num(p->fixed[0].angle, 1) + " deg: " +
         num(p->energy.total, 4) + " kcal/mol</title></circle>\n";
  }
  return s + "</g>\n";
}

std::string heatMap(const std::vector<const ExportRecord*>& points, double top) {
  const double right = 130;
  const double plotW = kWidth - kLeft - right, plotH = kHeight - kTop - kBottom;
  std::vector<double> a1, a2;
  double emin = 1e300, emax = -1e300;
  for (const auto* p : points) {
    a1.push_back(p->fixed[0].angle);
    a2.push_back(p->fixed[1].angle);
    emin = std::min(emin, p->energy.total);
    emax = std::max(emax, p->energy.total);
  }
  for (auto* v : {&a1, &a2}) {
    std::sort(v->begin(), v->end());
    v->erase(std::unique(v->begin(), v->end()), v->end());
  }
  const double cw = plotW / static_cast<double>(a1.size()), ch = plotH / static_cast<double>(a2.size());
  auto col = [&](double a) { return static_cast<double>(std::lower_bound(a1.begin(), a1.end(), a) - a1.begin()); };
  auto row = [&](double a) { return static_cast<double>(std::lower_bound(a2.begin(), a2.end(), a) - a2.begin()); };
  auto shade = [&](double e) { return emax > emin ? (e - emin) / (emax - emin) : 0.5; };

  std::string s = "<g class=\"panel\" data-kind=\"heatmap\">\n";
  s += text(kWidth / 2, top + 28, points.front()->title, " text-anchor=\"middle\" font-size=\"16\"");
  for (const auto* p : points) {
    const double x = kLeft + col(p->fixed[0].angle) * cw;
    const double y = top + kTop + plotH - (row(p->fixed[1].angle) + 1) * ch;
    s += "<rect class=\"cell\" x=\"" + num(x, 2) + "\" y=\"" + num(y, 2) + "\" width=\"" + num(cw, 2) +
         "\" height=\"" + num(ch, 2) + "\" fill=\"" + colour(shade(p->energy.total)) + "\" data-angle1=\"" +
         num(p->fixed[0].angle, 1) + "\" data-angle2=\"" + num(p->fixed[1].angle, 1) + "\" data-energy=\"" +
         num(p->energy.total, 4) + "\"><title>" + num(p->fixed[0].angle, 1) + ", " + num(p->fixed[1].angle, 1) +
         " deg: " + num(p->energy.total, 4) + " kcal/mol</title></rect>\n";
  }
  // Label at most about ten cells along each axis.
  const std::size_t every1 = std::max<std::size_t>(1, (a1.size() + 9) / 10);
  const std::size_t every2 = std::max<std::size_t>(1, (a2.size() + 9) / 10);
  for (std::size_t i = 0; i < a1.size(); i += every1) {
    s += text(kLeft + (static_cast<double>(i) + 0.5) * cw, top + kTop + plotH + 18, num(a1[i], 0),
              " text-anchor=\"middle\" class=\"tick\"");
  }
  for (std::size_t i = 0; i < a2.size(); i += every2) {
    s += text(kLeft - 8, top + kTop + plotH - (static_cast<double>(i) + 0.5) * ch + 4, num(a2[i], 0),
              " text-anchor=\"end\" class=\"tick\"");
  }
  s += text(kLeft + plotW / 2, top + kHeight - 22,
            "Dihedral angle " + dihedralName(points.front()->fixed[0]) + " (deg)",
            " text-anchor=\"middle\" class=\"axis-label\"");
  const double ly = top + kTop + plotH / 2;
  s += text(24, ly, "Dihedral angle " + dihedralName(points.front()->fixed[1]) + " (deg)",
            " text-anchor=\"middle\" class=\"axis-label\" transform=\"rotate(-90 24 " + num(ly, 1) + ")\"");
  // The colour bar.
  const double bx = kLeft + plotW + 30, bw = 18;
  for (int k = 0; k < 50; ++k) {
    const double y = top + kTop + plotH - (k + 1) * plotH / 50;
    s += "<rect x=\"" + num(bx, 1) + "\" y=\"" + num(y, 2) + "\" width=\"" + num(bw, 1) + "\" height=\"" +
         num(plotH / 50 + 0.5, 2) + "\" fill=\"" + colour((k + 0.5) / 50) + "\"/>\n";
  }
  s += text(bx + bw + 6, top + kTop + plotH, num(emin, 2), " class=\"tick\"");
  s += text(bx + bw + 6, top + kTop + 10, num(emax, 2), " class=\"tick\"");
  s += text(bx + bw / 2, top + kTop - 10, "Final steric energy (kcal/mol)",
            " text-anchor=\"middle\" class=\"axis-label\" font-size=\"11\"");
  return s + "</g>\n";
}

}  // namespace

std::string scanCsv(const std::vector<ExportRecord>& records) {
  std::string out =
      "name,deck,job,title,point,geometry,dihedral1,angle1,dihedral2,angle2,steric_energy,compression,"
      "bending,stretch_bend,vdw_14,vdw_other,torsional,electrostatic\n";
  for (const auto& r : records) {
    const auto& e = r.energy;
    std::string d[2][2];
    for (std::size_t k = 0; k < std::min<std::size_t>(2, r.fixed.size()); ++k) {
      d[k][0] = dihedralName(r.fixed[k]);
      d[k][1] = num(r.fixed[k].angle, 1);
    }
    out += csvField(r.name) + "," + csvField(r.deck) + "," + std::to_string(r.job) + "," + csvField(r.title) + "," +
           std::to_string(r.point) + "," + (r.finalGeometry ? "final" : "initial") + "," + d[0][0] + "," +
           d[0][1] + "," + d[1][0] + "," + d[1][1] + "," + num(e.total, 4) + "," + num(e.compression, 4) + "," +
           num(e.bending, 4) + "," + num(e.stretchBend, 4) + "," + num(e.vdw14, 4) + "," + num(e.vdwOther, 4) +
           "," + num(e.torsional, 4) + "," + (e.electrostatic ? num(*e.electrostatic, 4) : "") + "\n";
  }
  return out;
}

std::string scanSvg(const std::vector<ExportRecord>& records) {
  // Driven points of each job, in scan order.
  std::vector<std::vector<const ExportRecord*>> jobs;
  for (const auto& r : records) {
    if (r.fixed.empty() || r.energy.total != r.energy.total) continue;
    if (jobs.empty() || jobs.back().front()->name != r.name) {
      jobs.push_back({&r});
    } else if (r.fixed.size() == jobs.back().front()->fixed.size()) {
      jobs.back().push_back(&r);
    }
  }
  if (jobs.empty()) throw std::runtime_error("the results hold no driven points to plot (a scan needs the dihedral driver)");
  const double height = kHeight * static_cast<double>(jobs.size());
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(kWidth, 0) + "\" height=\"" + num(height, 0) +
       "\" viewBox=\"0 0 " + num(kWidth, 0) + " " + num(height, 0) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const double top = kHeight * static_cast<double>(j);
    s += jobs[j].front()->fixed.size() >= 2 ? heatMap(jobs[j], top) : profile(jobs[j], top);
  }
  return s + "</svg>\n";
}

}  // namespace korvel::tools
