// The PC text screen's measures, named once: its cells, the rows that the
// print operations scroll, and the mouse driver's pixels.
#pragma once

inline constexpr int ScreenRows = 25;
inline constexpr int ScreenColumns = 80;
inline constexpr int ScreenCells = ScreenRows * ScreenColumns;

// Rows 1 to 24 scroll; row 25 never moves.
inline constexpr int PrintAreaRows = 24;

// The mouse driver counts 8 pixels to a cell, in both directions.
inline constexpr int PixelsPerCell = 8;

// The cell (counted from 1) a pixel lies in, and the first pixel of a cell.
constexpr int CellOfPixel(int pixel) { return pixel / PixelsPerCell + 1; }
constexpr int PixelOfCell(int cell) { return (cell - 1) * PixelsPerCell; }
