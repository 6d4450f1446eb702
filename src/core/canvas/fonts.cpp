// The two faces are assembled into the binary so that the engine never reads a font file
// at run time.
#include <string_view>

#include "canvas/text_metrics.hpp"

#if !defined(TOLVA_FONT_REGULAR) || !defined(TOLVA_FONT_BOLD)
#error "TOLVA_FONT_REGULAR and TOLVA_FONT_BOLD must name the face files"
#endif

// Hidden globals keep the references PC-relative and the symbols out of the export table.
asm(".section .rodata.tolva_fonts,\"a\",@progbits\n"
    ".balign 16\n"
    ".globl tolva_font_regular_start\n"
    ".hidden tolva_font_regular_start\n"
    "tolva_font_regular_start:\n"
    ".incbin \"" TOLVA_FONT_REGULAR "\"\n"
    ".globl tolva_font_regular_end\n"
    ".hidden tolva_font_regular_end\n"
    "tolva_font_regular_end:\n"
    ".balign 16\n"
    ".globl tolva_font_bold_start\n"
    ".hidden tolva_font_bold_start\n"
    "tolva_font_bold_start:\n"
    ".incbin \"" TOLVA_FONT_BOLD "\"\n"
    ".globl tolva_font_bold_end\n"
    ".hidden tolva_font_bold_end\n"
    "tolva_font_bold_end:\n"
    ".previous\n");

extern "C" {
extern const char tolva_font_regular_start[] __attribute__((visibility("hidden")));
extern const char tolva_font_regular_end[] __attribute__((visibility("hidden")));
extern const char tolva_font_bold_start[] __attribute__((visibility("hidden")));
extern const char tolva_font_bold_end[] __attribute__((visibility("hidden")));
}

namespace tolva::canvas {

std::string_view regular_face_data() {
  return {tolva_font_regular_start,
          static_cast<std::size_t>(tolva_font_regular_end - tolva_font_regular_start)};
}

std::string_view bold_face_data() {
  return {tolva_font_bold_start,
          static_cast<std::size_t>(tolva_font_bold_end - tolva_font_bold_start)};
}

}  // namespace tolva::canvas
