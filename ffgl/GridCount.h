#pragma once
// Grid sizing shared by every pass that covers an area with blocks: tiles, bins, atlas cells.
namespace ffglex {

// Blocks of `side` needed to cover `length`, a partial last block included; length >= 0, side > 0.
inline constexpr int GridCount(int length, int side) { return (length + side - 1) / side; }

}  // namespace ffglex
