// CJsonText: reading pieces of a JSON text in place, without building a document: the document's
// value inside what may stand around it, where a value ends, and the members of an object and the
// entries of an array as views into the text. A configuration is read this way, node by node, so
// that loading it costs little more memory than its bytes and the nodes made from them; what is kept
// of it is kept as these views' bytes, exactly as the file holds them.
//
// Every function expects text that the parser has accepted as JSON (CConfigurationSchema::Parse);
// on other text the results are unspecified but stay within the text. Stateless; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class CJsonText {
 public:
  // Calls member(key, value) for each member of the object value, in the order of the text; key is
  // the member name as written (with its quotes and escapes), value its value. Nothing for a value
  // that is no object.
  template <typename F>
  static void ForEachMember(std::string_view object, F&& member);
  // Calls entry(value) for each entry of the array value, in order. Nothing for one that is no array.
  template <typename F>
  static void ForEachEntry(std::string_view array, F&& entry);

  // The document's value: text without the one UTF-8 byte order mark that may open it and the white
  // space before and after the value, all of which a JSON reader takes.
  static std::string_view Document(std::string_view text);
  // True when text opens with a UTF-8 byte order mark (EF BB BF).
  static bool HasByteOrderMark(std::string_view text);
  static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

  // The name of a member as written ("\"na\\u006De\"") decoded to UTF-8 ("name").
  static std::string DecodeKey(std::string_view key);
  // True when the written member name key spells name (escapes decoded).
  static bool KeyIs(std::string_view key, const char* name);

 private:
  static std::size_t SkipSpace(std::string_view text, std::size_t offset);
  // The offset just past the value that starts at offset (no white space before it).
  static std::size_t EndOf(std::string_view text, std::size_t offset);
};

template <typename F>
void CJsonText::ForEachMember(std::string_view object, F&& member) {
  if (object.empty() || object.front() != '{') return;
  std::size_t at = SkipSpace(object, 1);
  while (at < object.size() && object[at] == '"') {
    const std::size_t keyEnd = EndOf(object, at);
    const std::string_view key = object.substr(at, keyEnd - at);
    // The colon, then the value.
    const std::size_t valueStart = SkipSpace(object, SkipSpace(object, keyEnd) + 1);
    const std::size_t valueEnd = EndOf(object, valueStart);
    member(key, object.substr(valueStart, valueEnd - valueStart));
    at = SkipSpace(object, valueEnd);
    if (at >= object.size() || object[at] != ',') break;
    at = SkipSpace(object, at + 1);
  }
}

template <typename F>
void CJsonText::ForEachEntry(std::string_view array, F&& entry) {
  if (array.empty() || array.front() != '[') return;
  std::size_t at = SkipSpace(array, 1);
  while (at < array.size() && array[at] != ']') {
    const std::size_t end = EndOf(array, at);
    entry(array.substr(at, end - at));
    at = SkipSpace(array, end);
    if (at >= array.size() || array[at] != ',') break;
    at = SkipSpace(array, at + 1);
  }
}
