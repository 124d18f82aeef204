// Expansion of run-length bitmaps (RLE8, RLE4) into plain rows, so that the
// painter hands the platform only uncompressed pictures. The input is a
// bitmap that CheckPackedDib passed; the decoder reads nothing outside its
// run-length data and writes nothing outside the rows it makes. Pure logic:
// builds without <windows.h>, natively too.
//
// What the run-length data does not reach (it ends early, jumps with a
// delta, or its runs reach past a row's end) stays colour 0; a run past the
// row's end is cut there, and data that runs out or moves past the top row
// ends the picture. Nothing in the data can make the decoder fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "window/bitmap_check.h"

namespace pnx {

// The bitmap at dib (size bytes, with info from CheckPackedDib) as a packed
// bitmap of its own: a 40-byte info header without compression, the colour
// table and the rows, bottom-up. False when the bitmap is not run-length
// encoded or its data does not lie in the bytes given.
bool DecodeRunLengthDib(const void* dib, size_t size, const BitmapInfo& info, std::vector<uint8_t>* out);

}  // namespace pnx
