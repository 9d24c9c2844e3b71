/*
 * Validates the text of a configuration document in two steps and reports the first fault with its
 * place. Parse runs the JSON parser over the text without building a document and then counts the
 * bracket depth. Check relies on text that has passed Parse: it takes raw slices of it and sends
 * each system through Node, which hands its children to Entries, which calls Node again one level
 * down. One CChecker serves a whole Check call, so the identifiers seen are shared by all systems,
 * and a false result passes straight up the recursion with the message already set.
 */
#include "ConfigurationSchema.h"

#include <cmath>
#include <unordered_map>

#include "JsonText.h"
#include "StoredNode.h"

namespace {

using json = nlohmann::ordered_json;

// Applies to each array of systems or children by itself, not to the document's total. The message
// in Entries spells the number out, so change both together.
constexpr std::size_t kMaxEntries = 65535;

// A short rendering of a found value for messages. Containers are only named: dumping them would
// recurse as deep as they nest.
std::string Shown(const json& value) {
  if (value.is_object()) return "an object";
  if (value.is_array()) return "an array";
  if (value.is_null()) return "null";
  // The replace handler puts a substitute for invalid UTF-8, where the default handler would throw
  // while a message is being made.
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  // Text of 41 bytes or more becomes its first 37 bytes and three dots, so a long value never
  // takes more than 40 bytes of the message.
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// "line L, column C" of a byte offset, counted as the parser counts them (columns in bytes, from 1).
std::string Place(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  // Starts at 0 because offset counts the bytes up to and including the one meant. For a bracket
  // after a line break and two spaces, the break resets the column to 0 and the three bytes after
  // it give column 3.
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// False, with problem, at the first array or object that opens deeper than kMaxNesting levels. The
// text is known to be JSON: only strings can hold brackets that do not nest.
bool NestingWithinLimit(std::string_view text, std::string& problem) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // A backslash covers just the one character after it: an escaped quote does not end the
      // string, while the quote after an escaped backslash does.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Counts the bracket before comparing, so 256 open levels pass and the 257th is refused.
      if (++depth > CConfigurationSchema::kMaxNesting) {
        problem = "at " + Place(text, i + 1) + ": arrays and objects are nested deeper than " +
                  std::to_string(CConfigurationSchema::kMaxNesting) + " levels";
        return false;
      }
    } else if (c == ']' || c == '}') {
      // Cannot fall below 0, since the syntax check has already matched the brackets.
      --depth;
    }
  }
  return true;
}

// Reads a document without building it, to find its first syntax fault: the parser reports every
// fault here with its byte position, also a number too large for a double, which it would otherwise
// raise without one.
class CSyntaxCheck : public nlohmann::json_sax<json> {
 public:
  explicit CSyntaxCheck(std::string_view text) : m_text(text) {}

  // This and the callbacks below accept what they are given: true tells the parser to go on, so
  // that only parse_error ends the reading.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    // what() starts with the library's tag ("[json.exception.parse_error.101] "); keep the rest.
    std::string what = error.what();
    const std::string::size_type tagEnd = what.find("] ");
    // Without the tag the text stays whole; adding 2 to npos would wrap round and cut off its
    // first character.
    if (tagEnd != std::string::npos) what = what.substr(tagEnd + 2);
    // Syntax errors name their line and column already; the others (a number beyond the range of a
    // double) get them here.
    m_problem = what.compare(0, 11, "parse error") == 0 ? "not JSON: " + what
                                                        : "at " + Place(m_text, position) + ": " + what;
    // Ends the parse; sax_parse then returns false to Parse, which picks up the message through
    // Problem.
    return false;
  }

  const std::string& Problem() const { return m_problem; }

 private:
  std::string_view m_text;
  std::string m_problem;
};

class CChecker {
 public:
  // Both references are the caller's variables and must outlive the checker.
  CChecker(uint32_t& highestId, std::string& problem) : m_highestId(highestId), m_problem(problem) {}

  bool Document(std::string_view document) {
    const CStoredNode top(CJsonText::Document(document), "");
    if (!top.IsObject()) return Fail("", "must be an object");
    const std::optional<json> format = top.Field("format");
    if (!format) return Fail("/format", "is missing (\"" + std::string(CConfigurationSchema::kFormat) + "\")");
    // The type is tested first because get_ref throws when the value is no string.
    if (!format->is_string() || format->get_ref<const std::string&>() != CConfigurationSchema::kFormat) {
      return Fail("/format", "must be \"" + std::string(CConfigurationSchema::kFormat) + "\", found " + Shown(*format));
    }
    const std::optional<json> version = top.Field("version");
    if (!version) return Fail("/version", "is missing");
    // A version written as 1.0 is refused as well: the parser stores it as a floating-point
    // number, not an integer.
    if (!version->is_number_integer() || CStoredNode::Unsigned(*version) != CConfigurationSchema::kVersion) {
      return Fail("/version", "must be " + std::to_string(CConfigurationSchema::kVersion) + ", found " + Shown(*version));
    }
    const std::string_view systems = top.RawField("systems");
    // A document without systems is valid and leaves the highest identifier at 0.
    if (systems.empty()) return true;
    if (systems.front() != '[') {
      return Fail("/systems", "must be an array of systems, found " + Shown(CStoredNode::Parsed(systems)));
    }
    // Entries adds one to the depth it is given, so -1 puts the systems at depth 0, where Node
    // asks for a driver.
    return Entries(systems, top.PointerTo("systems"), "systems", -1);
  }

 private:
  bool Fail(const std::string& pointer, const std::string& what) {
    m_problem = "at " + (pointer.empty() ? std::string("the top") : pointer) + ": " + what;
    return false;
  }

  // The entries of an array of nodes (systems for depth -1), each checked as a node one level down.
  bool Entries(std::string_view array, const std::string& pointer, const char* what, int depth) {
    std::size_t count = 0;
    bool good = true;
    CJsonText::ForEachEntry(array, [&](std::string_view entry) {
      // After a fault the remaining entries are passed over, so that the first message is not
      // overwritten.
      if (!good) return;
      if (++count > kMaxEntries) {
        good = Fail(pointer, std::string("holds more than 65535 ") + what);
        return;
      }
      // JSON pointers count from 0 while count is already raised: the first system has count 1 and
      // the pointer "/systems/0".
      good = Node(entry, pointer + "/" + std::to_string(count - 1), depth + 1);
    });
    return good;
  }

  // Checks one integer field against low and high, both included. An absent optional field passes
  // and leaves out untouched, so the caller's initial value acts as the default.
  bool Integer(const CStoredNode& node, const char* key, uint64_t low, uint64_t high, bool required,
               uint64_t* out = nullptr) {
    const std::optional<json> value = node.Field(key);
    const std::string range = "an integer from " + std::to_string(low) + " to " + std::to_string(high);
    if (!value) return required ? Fail(node.PointerTo(key), "is missing (" + range + ")") : true;
    // The sign is read from the signed value, before anything is compared as unsigned; there a
    // negative number could pass for a large positive one.
    const bool negative = value->is_number_integer() && !value->is_number_unsigned() && value->get<int64_t>() < 0;
    if (!value->is_number_integer() || negative || CStoredNode::Unsigned(*value) < low ||
        CStoredNode::Unsigned(*value) > high) {
      return Fail(node.PointerTo(key), "must be " + range + ", found " + Shown(*value));
    }
    if (out != nullptr) *out = CStoredNode::Unsigned(*value);
    return true;
  }

  bool Kind(const CStoredNode& node, const char* key, json::value_t type, const char* what) {
    const std::optional<json> value = node.Field(key);
    if (!value) return true;
    // number_float stands for any number here, because the parser stores whole numbers under other
    // types.
    const bool good = type == json::value_t::number_float ? value->is_number() : value->type() == type;
    return good ? true : Fail(node.PointerTo(key), std::string("must be ") + what + ", found " + Shown(*value));
  }

  bool Number(const CStoredNode& node, const char* key, bool notNegative) {
    const std::optional<json> value = node.Field(key);
    if (!value) return true;
    const char* what = notNegative ? "a finite number not below 0" : "a finite number";
    // The order matters: the value is read as a double only once it is known to be a number.
    if (!value->is_number() || !std::isfinite(value->get<double>()) || (notNegative && value->get<double>() < 0.0)) {
      return Fail(node.PointerTo(key), std::string("must be ") + what + ", found " + Shown(*value));
    }
    return true;
  }

  bool DataFormat(const CStoredNode& node) {
    const std::string_view format = node.RawField("dataFormat");
    if (format.empty()) return true;
    const CStoredNode f(format, node.PointerTo("dataFormat"));
    if (!f.IsObject()) {
      return Fail(node.PointerTo("dataFormat"), "must be an object, found " + Shown(CStoredNode::Parsed(format)));
    }
    uint64_t dataType = 0;
    if (!Integer(f, "dataType", 0, 10, false, &dataType)) return false;
    // Integer has only narrowed the value to 0 to 10; a 5 gets that far and is refused here.
    if (f.Field("dataType") && dataType != 0 && dataType != 3 && dataType != 10) {
      return Fail(f.PointerTo("dataType"), "must be 0, 3 or 10, found " + std::to_string(dataType));
    }
    if (const std::optional<json> noValue = f.Field("noValue")) {
      bool good = noValue->is_string();
      if (good) {
        const std::string& hex = noValue->get_ref<const std::string&>();
        // Two digits make one byte, so 16 characters are the 8 bytes allowed. Three digits fail as
        // an odd count, and an empty string passes.
        good = hex.size() % 2 == 0 && hex.size() <= 16;
        for (const char c : hex) {
          good = good && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        }
      }
      if (!good) {
        return Fail(f.PointerTo("noValue"), "must be a string of up to 8 bytes in hex digits, found " + Shown(*noValue));
      }
    }
    return Integer(f, "sensorMode", 0, UINT32_MAX, false) && Number(f, "minimum", false) &&
           Number(f, "maximum", false) && Kind(f, "unit", json::value_t::string, "a string");
  }

  bool Parameters(const CStoredNode& node) {
    const std::string_view parameters = node.RawField("parameters");
    if (parameters.empty()) return true;
    const CStoredNode p(parameters, node.PointerTo("parameters"));
    if (!p.IsObject()) {
      return Fail(node.PointerTo("parameters"), "must be an object, found " + Shown(CStoredNode::Parsed(parameters)));
    }
    for (const auto& member : p.Members()) {
      // The first character of a valid JSON value settles its type: n can only begin null, while
      // true, false, strings and numbers begin otherwise. No value has to be parsed unless it is
      // refused.
      const char first = member.second.front();
      // A number, a boolean or a string: anything but an object, an array or null.
      if (first == '{' || first == '[' || first == 'n') {
        return Fail(p.PointerTo(CJsonText::DecodeKey(member.first)),
                    "must be a number, a boolean or a string, found " + Shown(CStoredNode::Parsed(member.second)));
      }
    }
    return true;
  }

  // Checks one node and then, through Entries, all below it. The node's own fields come first, so
  // a fault in a parent is reported before one in its children.
  bool Node(std::string_view element, const std::string& pointer, int depth) {
    const CStoredNode node(element, pointer);
    if (!node.IsObject()) {
      return Fail(pointer, "must be an object (a node), found " + Shown(CStoredNode::Parsed(element)));
    }
    // Only a system names its driver; the nodes below it are not asked for one.
    if (depth == 0) {
      const std::optional<json> driver = node.Field("driver");
      if (!driver) return Fail(node.PointerTo("driver"), "is missing (the driver identifier)");
      if (!driver->is_string()) return Fail(node.PointerTo("driver"), "must be a string, found " + Shown(*driver));
    }
    uint64_t id = 0;
    // The identifier starts at 1, so 0 is refused, and its upper bound makes the cast to 32 bits
    // below lossless.
    if (!Integer(node, "kind", 0, 65535, true) || !Integer(node, "type", 0, 65535, true) ||
        !Integer(node, "id", 1, UINT32_MAX, true, &id)) {
      return false;
    }
    // emplace keeps an existing entry and returns it, which gives the message the place where the
    // identifier was first used.
    const auto inserted = m_ids.emplace(static_cast<uint32_t>(id), node.PointerTo("id"));
    if (!inserted.second) {
      return Fail(node.PointerTo("id"), "id " + std::to_string(id) + " is used twice (also at " +
                                            inserted.first->second + ")");
    }
    // Raised before the node's other fields are checked, so after a failed Check the value covers
    // only the nodes reached.
    if (id > m_highestId) m_highestId = static_cast<uint32_t>(id);
    if (!Kind(node, "name", json::value_t::string, "a string") ||
        !Kind(node, "active", json::value_t::boolean, "a boolean (true or false)") ||
        !Kind(node, "valid", json::value_t::boolean, "a boolean (true or false)") ||
        !Number(node, "sampleRate", true) || !Parameters(node) || !DataFormat(node) ||
        !Integer(node, "dataDirection", 0, 65535, false) || !Integer(node, "busFormat", 0, 65535, false) ||
        !Integer(node, "dataLength", 0, UINT32_MAX, false)) {
      return false;
    }
    const std::string_view children = node.RawField("children");
    if (children.empty()) return true;
    if (children.front() != '[') {
      return Fail(node.PointerTo("children"),
                  "must be an array of nodes, found " + Shown(CStoredNode::Parsed(children)));
    }
    // Starts after the opening bracket and skips JSON white space, so "[ ]" counts as empty.
    const std::size_t first = children.find_first_not_of(" \t\r\n", 1);
    const bool hasEntries = first != std::string_view::npos && children[first] != ']';
    // A node at depth 32 may carry an empty children array, but not a single child; a node at
    // depth 31 may still have children.
    if (hasEntries && depth + 1 > CConfigurationSchema::kMaxDepth) {
      return Fail(node.PointerTo("children"),
                  "nodes are nested deeper than " + std::to_string(CConfigurationSchema::kMaxDepth) + " levels");
    }
    return Entries(children, node.PointerTo("children"), "nodes", depth);
  }

  uint32_t& m_highestId;
  std::string& m_problem;
  // Maps each identifier to the JSON pointer of the field that used it first.
  std::unordered_map<uint32_t, std::string> m_ids;
};

}  // namespace

bool CConfigurationSchema::Parse(std::string_view text, std::string& problem) {
  // Syntax first (the parser's own message names the line and column), then the nesting: a document
  // that is nested too deep parses, but copying, comparing and writing it would exhaust the stack.
  CSyntaxCheck syntax(text);
  // The parser also refuses anything but white space after the end of the document.
  if (!json::sax_parse(text.begin(), text.end(), &syntax)) {
    problem = syntax.Problem().empty() ? std::string("not JSON") : syntax.Problem();
    return false;
  }
  return NestingWithinLimit(text, problem);
}

bool CConfigurationSchema::Check(std::string_view document, uint32_t& highestId, std::string& problem) {
  // Set before the checks because CChecker only ever raises it.
  highestId = 0;
  CChecker checker(highestId, problem);
  return checker.Document(document);
}

