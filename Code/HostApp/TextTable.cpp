/*
 * Collects all rows first and prints them in two passes, since a column's width is known only
 * after its last cell.
 */
#include "TextTable.h"

#include <algorithm>

namespace {

// Columns are measured in code points, so that UTF-8 names line up.
std::size_t Width(const std::string& text) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: a two-byte "é" has
  // width 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

CTextTable::CTextTable(std::vector<std::string> header) : m_right(header.size(), false) {
  m_rows.push_back(std::move(header));
}

void CTextTable::AddRow(std::vector<std::string> cells) {
  // Short rows gain empty cells and long ones lose their surplus, which keeps Print's column index
  // inside widths and m_right.
  cells.resize(m_rows.front().size());
  m_rows.push_back(std::move(cells));
}

void CTextTable::AlignRight(std::size_t column) {
  if (column < m_right.size()) m_right[column] = true;
}

void CTextTable::Print(std::ostream& out) const {
  std::vector<std::size_t> widths(m_right.size(), 0);
  for (const std::vector<std::string>& row : m_rows) {
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  for (const std::vector<std::string>& row : m_rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string padding(widths[c] - Width(row[c]), ' ');
      if (c > 0) line += "  ";
      line += m_right[c] ? padding + row[c] : row[c] + padding;
    }
    // For a row of blanks find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}
