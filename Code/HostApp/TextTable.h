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

 private:
  std::vector<std::vector<std::string>> m_rows;  // the header first
  std::vector<bool> m_right;
};
