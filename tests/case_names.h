// Names for the cases of parameterised suites, made from each case's own
// fields, so that a case keeps its name from build to build and says what it
// is. GoogleTest takes only letters, digits and '_' in a name.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qx::case_names {

// How a character GoogleTest refuses is written out.
inline std::string character_word(unsigned char c) {
  switch (c) {
    case ' ': return "Space";
    case '.': return "Dot";
    case '*': return "Star";
    case '?': return "Query";
    case '\\': return "Backslash";
    case '/': return "Slash";
    case ':': return "Colon";
    case ';': return "Semicolon";
    case '>': return "Greater";
    case '<': return "Less";
    case '|': return "Bar";
    case '-': return "Dash";
    case '+': return "Plus";
    case '=': return "Equals";
    case '@': return "At";
    case ',': return "Comma";
    case '\r': return "CR";
    case '\n': return "LF";
    case '\t': return "Tab";
    case 0x0c: return "FormFeed";
    case 0x1a: return "EndOfFile";
    case 0x7f: return "Delete";
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "x%02X", c);
  return hex;
}

inline bool kept(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// `text` with letters, digits and '_' kept and every other character
// written out, a run of one character as its count and word: "A   .B?K" gives
// "A_3Space_Dot_B_Query_K", "" gives "Empty".
inline std::string spelt(std::string_view text) {
  if (text.empty()) return "Empty";
  std::string name;
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = text[at];
    size_t end = at + 1;
    if (kept(c)) {
      while (end < text.size() && kept(text[end])) ++end;
      name += name.empty() ? "" : "_";
      name += text.substr(at, end - at);
    } else {
      while (end < text.size() && text[end] == text[at]) ++end;
      name += name.empty() ? "" : "_";
      name += (end - at > 1 ? std::to_string(end - at) : "") + character_word(c);
    }
    at = end;
  }
  return name;
}

// The parts, each spelt, joined by '_'.
inline std::string joined(std::initializer_list<std::string_view> parts) {
  std::string name;
  for (std::string_view part : parts) name += (name.empty() ? "" : "_") + spelt(part);
  return name;
}

// A list of words (a command line, names), each spelt; "None" for none.
inline std::string listed(const std::vector<std::string>& words) {
  if (words.empty()) return "None";
  std::string name;
  for (const std::string& word : words) name += (name.empty() ? "" : "_") + spelt(word);
  return name;
}

}  // namespace qx::case_names
