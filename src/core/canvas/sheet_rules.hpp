#pragma once
// The measurable drawing rules the patent offices share, in points, for every sheet tolva
// lays out and every check and writer that must agree with them. Layouts, lint and the
// package writers take these values from here so that none of them drifts on its own.
#include <cstdint>

namespace tolva::canvas::sheet {

inline constexpr double kPointsPerCm = 72 / 2.54;

// Margins no ink may enter. The stricter figure of each office on each side.
inline constexpr double kTopMargin = 2.5 * kPointsPerCm;     // 70.87
inline constexpr double kLeftMargin = 2.5 * kPointsPerCm;    // 70.87
inline constexpr double kRightMargin = 1.5 * kPointsPerCm;   // 42.52
inline constexpr double kBottomMargin = 1.0 * kPointsPerCm;  // 28.35

// Numbers, letters and reference characters must be at least 0.32 cm high.
inline constexpr double kMinLetterHeight = 0.32 * kPointsPerCm;  // 9.07
// Capital and figure "1" height of both embedded Liberation Sans Narrow faces, 1409 of
// 2048 units; rounded digits reach 1430, so capitals are what the minimum binds.
inline constexpr double kCapHeightEm = 1409.0 / 2048.0;
// The smallest size whose capitals reach the minimum: 13.19 pt.
inline constexpr double kMinLetteringPt = kMinLetterHeight / kCapHeightEm;
// What tolva sets its own lettering in: capitals 0.340 cm, six per cent above the minimum,
// so that a viewer's hinting or a printer's rounding cannot take a sheet below it.
inline constexpr double kLetteringPt = 14;
// The sheet number stands out above the numerals it heads.
inline constexpr double kSheetNumberPt = 20;

// One point is 0.353 mm, above the 0.25 mm the offices accept for the thinnest line; every
// output (preview, PDF, PPTX, VSDX) draws this one width.
inline constexpr double kLineWidthPt = 1;
inline constexpr std::int64_t kLineWidthEmu = 12700;
inline constexpr double kLineWidthInches = kLineWidthPt / 72;

// The sheet number's line starts a point below the one-inch line, so that its baseline,
// rounded to hundredths, never lifts it above; the drawing area of every laid-out figure
// starts clear of it.
inline constexpr double kSheetNumberTop = 73;

}  // namespace tolva::canvas::sheet
