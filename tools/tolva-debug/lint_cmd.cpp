// tolva-debug lint FILE and route FILE: the lint findings and the routing records of every
// slide of a TolvaML file, after the semantic compile.
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.hpp"
#include "canvas/json.hpp"
#include "lint/lint.hpp"
#include "route/route.hpp"
#include "debug.hpp"
#include "layout/compile.hpp"
#include "pipeline/create.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::debug {
namespace {

// An absent fix becomes null, so every finding and route diagnostic keeps its fix key.
void append_optional_string(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    canvas::append_json_string(out, *s);
  } else {
    out += "null";
  }
}

// Points print as nested pairs, [[x,y],[x,y]], using the canvas number form. An empty route prints
// [].
void append_points(std::string& out, const std::vector<canvas::Point>& points) {
  out += '[';
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k) out += ',';
    out += '[';
    canvas::append_json_number(out, points[k].x);
    out += ',';
    canvas::append_json_number(out, points[k].y);
    out += ']';
  }
  out += ']';
}

}  // namespace

// {"slides":[{"slide":N,"findings":[{"code","id","message","fix","blocking","waived",
// "reported","line"}]}]}; "reported" is false for warnings on generated elements, which the
// pipelines leave out; "waived" is true for a blocking code the element's lint="warn" makes
// a warning. Exit status 1 when any finding blocks.
int run_lint(const Args& args) {
  const auto canvases = compile_file(args[0]);
  // The status from compile_file passes through, 1 after diagnostics or 2 for an unreadable file.
  if (!canvases) return canvases.error();
  // The file read again for its waivers: it compiled, so it reads.
  canvas::LintWaivers waivers;
  // If either step fails, waivers stays empty and no finding counts as waived.
  if (const auto text = read_file(args[0])) {
    if (const auto document = tolvaml::read_document(*text)) {
      waivers = pipeline::lint_waivers(*document);
    }
  }
  int status = 0;
  std::string out = "{\"slides\":[";
  for (std::size_t i = 0; i < canvases->size(); ++i) {
    if (i) out += ',';
    // Slide numbers in the output are 1-based, so index 0 prints "slide":1. is_waived still takes
    // the 0-based index.
    out += "{\"slide\":" + std::to_string(i + 1) + ",\"findings\":[";
    const auto findings = canvas::lint_canvas((*canvases)[i]);
    for (std::size_t k = 0; k < findings.size(); ++k) {
      const canvas::Finding& f = findings[k];
      const bool waived = canvas::is_waived(waivers, i, f);
      // A finding blocks only if its code is a blocking one and no waiver applies. A waived
      // blocking finding prints blocking false and waived true.
      const bool blocking = canvas::is_blocking(f.code) && !waived;
      // status is set here, but the loop goes on so every slide and finding is still printed.
      if (blocking) status = 1;
      if (k) out += ',';
      out += "{\"code\":";
      canvas::append_json_string(out, canvas::lint_code_name(f.code));
      out += ",\"id\":";
      canvas::append_json_string(out, f.id);
      out += ",\"message\":";
      canvas::append_json_string(out, f.message);
      out += ",\"fix\":";
      append_optional_string(out, f.fix);
      out += blocking ? ",\"blocking\":true" : ",\"blocking\":false";
      out += waived ? ",\"waived\":true" : ",\"waived\":false";
      // Blocking findings are always reported. Other findings are reported unless their id starts
      // with "_layout-", so a warning on "_layout-3" shows reported false but still appears in the
      // list.
      const bool reported = blocking || !base::starts_with(f.id, "_layout-");
      out += reported ? ",\"reported\":true" : ",\"reported\":false";
      out += ",\"line\":";
      // format_finding gets the 1-based slide number and the waived flag, so this line matches
      // what the pipelines print.
      canvas::append_json_string(out, canvas::format_finding(i + 1, f, waived));
      out += '}';
    }
    out += "]}";
  }
  out += "]}";
  std::puts(out.c_str());
  return status;
}

// {"slides":[{"slide":N,"routes":[{"id","points"}],"pass_throughs":[{"path_id",
// "element_id"}],"diagnostics":[{"id","message","fix"}]}]}; routes by connect id.
int run_route(const Args& args) {
  const auto canvases = compile_file(args[0]);
  if (!canvases) return canvases.error();
  std::string out = "{\"slides\":[";
  for (std::size_t i = 0; i < canvases->size(); ++i) {
    if (i) out += ',';
    // Each canvas is routed on its own, and its routes, pass-throughs and diagnostics go into that
    // slide's object.
    const canvas::RouteResult r = canvas::route_canvas((*canvases)[i]);
    out += "{\"slide\":" + std::to_string(i + 1) + ",\"routes\":[";
    // routes is walked by key and value rather than by index, so a flag places the commas. The
    // order is the container's own iteration order.
    bool first = true;
    for (const auto& [id, points] : r.routes) {
      if (!first) out += ',';
      first = false;
      out += "{\"id\":";
      canvas::append_json_string(out, id);
      out += ",\"points\":";
      append_points(out, points);
      out += '}';
    }
    out += "],\"pass_throughs\":[";
    for (std::size_t k = 0; k < r.pass_throughs.size(); ++k) {
      if (k) out += ',';
      out += "{\"path_id\":";
      canvas::append_json_string(out, r.pass_throughs[k].path_id);
      out += ",\"element_id\":";
      canvas::append_json_string(out, r.pass_throughs[k].element_id);
      out += '}';
    }
    out += "],\"diagnostics\":[";
    for (std::size_t k = 0; k < r.diagnostics.size(); ++k) {
      if (k) out += ',';
      out += "{\"id\":";
      canvas::append_json_string(out, r.diagnostics[k].id);
      out += ",\"message\":";
      canvas::append_json_string(out, r.diagnostics[k].message);
      out += ",\"fix\":";
      append_optional_string(out, r.diagnostics[k].fix);
      out += '}';
    }
    out += "]}";
  }
  out += "]}";
  std::puts(out.c_str());
  // The exit status is 0 even when routing diagnostics were listed.
  return 0;
}

}  // namespace tolva::debug
