// String cells (kind 6): the formula text of an auxiliary field, stored
// with its terminating zero, at most 1024 bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/cells.h"

namespace ZorvikCore {

// The longest text a string cell holds (its zero makes 1024 bytes).
inline constexpr uint32_t kMaxStringText = 1023;

class StringCells {
 public:
  explicit StringCells(CellAllocator& cells) : cells_(cells) {}

  // A new cell holding `text`; a text over 1023 characters is -2619.
  uint32_t NewStringCell(int16_t file, std::string_view text);
  // Puts `text` in place of the string at `position` (0: none). The cell is
  // kept when the text fits it; otherwise the new cell is written,
  // `switch_reference` stores its position wherever the old one was named,
  // and only then is the old cell freed. Gives the string's position.
  uint32_t ReplaceStringCell(uint32_t position, int16_t file, std::string_view text,
                             const std::function<void(uint32_t)>& switch_reference);
  // The text of the string at `position`: a free cell is -2428; another
  // kind, another file's cell or a length over 1024 is -2017.
  std::string ReadStringCell(uint32_t position, int16_t file);

 private:
  void WriteText(int16_t file, const CellRef& cell, std::string_view text);

  CellAllocator& cells_;
};

}  // namespace ZorvikCore
