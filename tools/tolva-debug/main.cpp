// tolva-debug: runs one engine stage on a file and prints the result as JSON.
#include <cstdio>
#include <string>
#include <string_view>

#include "debug.hpp"

namespace tolva::debug {
int run_compile(const Args& args);
}  // namespace tolva::debug

// Defined in write_cmd.cpp.
namespace tolva::debug {
int run_write(const Args& args);
}  // namespace tolva::debug

// Defined in render_cmd.cpp.
namespace tolva::debug {
int run_svg(const Args& args);
int run_png(const Args& args);
int run_pdf(const Args& args);
int run_problems(const Args& args);
int run_zip_list(const Args& args);
}  // namespace tolva::debug

// Defined in lint_cmd.cpp.
namespace tolva::debug {
int run_lint(const Args& args);
int run_route(const Args& args);
}  // namespace tolva::debug

// Defined in import_cmd.cpp.
namespace tolva::debug {
int run_import(const Args& args);
}  // namespace tolva::debug

// Defined in pptx_cmd.cpp.
namespace tolva::debug {
int run_pptx(const Args& args);
}  // namespace tolva::debug

// Defined in vsdx_cmd.cpp.
namespace tolva::debug {
int run_vsdx(const Args& args);
}  // namespace tolva::debug

namespace {

using tolva::debug::Subcommand;

// One row per stage; each takes exactly the arguments its usage names.
constexpr Subcommand kSubcommands[] = {
    {"read", "FILE", &tolva::debug::run_read},
    {"write", "FILE", &tolva::debug::run_write},
    {"compile", "FILE", &tolva::debug::run_compile},
    {"svg", "FILE SLIDE", &tolva::debug::run_svg},
    {"png", "FILE SLIDE DPI OUTPUT", &tolva::debug::run_png},
    {"pdf", "FILE OUTPUT", &tolva::debug::run_pdf},
    {"problems", "FILE", &tolva::debug::run_problems},
    {"zip-list", "FILE", &tolva::debug::run_zip_list},
    {"route", "FILE", &tolva::debug::run_route},
    {"lint", "FILE", &tolva::debug::run_lint},
    {"import", "FILE", &tolva::debug::run_import},
    {"pptx", "FILE OUTPUT", &tolva::debug::run_pptx},
    {"vsdx", "FILE OUTPUT", &tolva::debug::run_vsdx},
};

std::size_t argument_count(std::string_view usage) {
  std::size_t n = usage.empty() ? 0 : 1;
  for (const char c : usage) n += c == ' ';
  return n;
}

int usage() {
  std::fputs("usage: tolva-debug <subcommand> ARGS\nsubcommands:\n", stderr);
  for (const auto& s : kSubcommands) {
    std::fprintf(stderr, "  %.*s %.*s\n", static_cast<int>(s.name.size()), s.name.data(),
                 static_cast<int>(s.usage.size()), s.usage.data());
  }
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string_view name = argv[1];
  for (const auto& s : kSubcommands) {
    if (s.name != name) continue;
    tolva::debug::Args args(argv + 2, argv + argc);
    if (args.size() != argument_count(s.usage)) return usage();
    return s.run(args);
  }
  std::fprintf(stderr, "tolva-debug: unknown subcommand %s\n", argv[1]);
  return usage();
}
