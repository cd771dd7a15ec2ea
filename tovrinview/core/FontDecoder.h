// LAF fonts: the bytes of one ".laf" entry to a 16 x 16 glyph sheet.
#pragma once

#include "Picture.h"

#include <cstddef>
#include <span>

namespace tv {

// Where the parts of a LAF font lie in the entry.
inline constexpr std::size_t kLafGlyphRecordsOffset = 544;
inline constexpr std::size_t kLafGlyphCount = 256;
inline constexpr std::size_t kLafGlyphRecordSize = 16;
// Glyph bitmaps lie at this offset plus their record's data offset.
inline constexpr std::size_t kLafGlyphDataOffset = 4640;

// Draws the 256 glyphs in grey into a sheet of 16 x cell width by
// 16 x (cell height + 2) pixels: glyph k from the corner of cell
// (k mod 16, k div 16), ink v as blue = green = red = v with the fourth byte
// 255, bytes of 0 left as background (all four bytes 0). Positions run on
// through the whole sheet, not clipped to a cell: a glyph wider than its cell
// runs into the next cell, one in the last column wraps to the left edge a
// pixel row lower, and pixels at or past the sheet's end are dropped.
//
// A glyph whose width or height is 0 or less draws nothing and its data is
// not looked at. Throws FormatError ("Not a valid LAF font: <reason>"),
// before the sheet is allocated, when the entry is shorter than the 4640
// bytes of head and glyph table, when the cell width is 0 or less or the
// cell height below -1 (a sheet with no pixels), when the sheet would exceed
// `limits`, and when a drawn glyph's bitmap does not lie wholly inside the
// glyph data area.
DecodedImage decodeLafFont(std::span<const std::uint8_t> laf, const PictureLimits &limits = {});

} // namespace tv
