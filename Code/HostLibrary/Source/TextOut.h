// CTextOut: where a configuration document's text goes while it is written: either appended to a
// string, or only counted and compared with a text given, so that a save learns the text's exact size
// and whether the file already holds it before it makes the text, and then writes it into a string
// reserved at that size. A string grown by appends alone holds its old and its new buffer at once at
// every growth, up to three times the text at the last one; a file of 10000 channels is several MB.
//
// One CTextOut belongs to one thread; the string it appends to is its caller's.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

class CTextOut {
 public:
  // Counts the bytes and compares them with reference, keeps none; reference must outlive it.
  static CTextOut Comparing(std::string_view reference) { return CTextOut(nullptr, reference); }
  // Appends to text.
  static CTextOut Into(std::string& text) { return CTextOut(&text, std::string_view()); }

  CTextOut& operator+=(std::string_view piece) {
    Compare(piece);
    m_size += piece.size();
    if (m_text != nullptr) m_text->append(piece);
    return *this;
  }
  CTextOut& operator+=(char c) { return *this += std::string_view(&c, 1); }
  // count times c (indentation).
  void Repeat(std::size_t count, char c) {
    if (m_same) m_same = m_size + count <= m_reference.size() &&
                         m_reference.find_first_not_of(c, m_size) >= m_size + count;
    m_size += count;
    if (m_text != nullptr) m_text->append(count, c);
  }

  // The bytes written so far.
  std::size_t Size() const { return m_size; }
  // True when the bytes written so far are the reference, all of it (Comparing only).
  bool IsReference() const { return m_same && m_size == m_reference.size(); }

 private:
  CTextOut(std::string* text, std::string_view reference) : m_text(text), m_reference(reference) {}

  void Compare(std::string_view piece) {
    if (m_same) m_same = m_reference.compare(std::min(m_size, m_reference.size()), piece.size(), piece) == 0;
  }

  std::string* m_text;
  std::string_view m_reference;
  std::size_t m_size = 0;
  // The bytes so far are the reference's first ones.
  bool m_same = true;
};
