// CTextTable: rows of text cells printed as aligned columns, two spaces apart.
#pragma once

#include <ostream>
#include <string>
#include <vector>

class CTextTable {
 public:
  explicit CTextTable(std::vector<std::string> header);

  void AddRow(std::vector<std::string> cells);
  // Numbers read better aligned to the right.
  void AlignRight(std::size_t column);
  void Print(std::ostream& out) const;
  // The header first, then the rows, every row as long as the header.
  const std::vector<std::vector<std::string>>& Rows() const { return m_rows; }

 private:
  std::vector<std::vector<std::string>> m_rows;  // the header first
  std::vector<bool> m_right;
};
