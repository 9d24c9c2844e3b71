// CTextOut: where a configuration document's text goes while it is written: either appended to a
// string, or only counted, so that a save can learn the text's exact size first and then write it
// into a string reserved at that size. A string grown by appends alone holds its old and its new
// buffer at once at every growth, up to three times the text at the last one; a file of 10000
// channels is several MB.
//
// One CTextOut belongs to one thread; the string it appends to is its caller's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CTextOut {
 public:
  // Counts the bytes, keeps none.
  static CTextOut Counting() { return CTextOut(nullptr); }
  // Appends to text.
  static CTextOut Into(std::string& text) { return CTextOut(&text); }

  CTextOut& operator+=(std::string_view piece) {
    m_size += piece.size();
    if (m_text != nullptr) m_text->append(piece);
    return *this;
  }
  CTextOut& operator+=(char c) {
    ++m_size;
    if (m_text != nullptr) m_text->push_back(c);
    return *this;
  }
  // count times c (indentation).
  void Repeat(std::size_t count, char c) {
    m_size += count;
    if (m_text != nullptr) m_text->append(count, c);
  }

  // The bytes written so far.
  std::size_t Size() const { return m_size; }

 private:
  explicit CTextOut(std::string* text) : m_text(text) {}

  std::string* m_text;
  std::size_t m_size = 0;
};
