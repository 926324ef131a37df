#include "NameText.h"

#include "TextCuts.h"

#include <algorithm>
#include <vector>

namespace velmora {
namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The blank-separated fields of a line; runs of blanks do not make empty fields.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

std::optional<std::string> FieldAt(std::string_view line, std::size_t index) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() <= index) return std::nullopt;
  return std::string(fields[index]);
}

}  // namespace

std::string EncodeName(std::string_view utf8) {
  return EscapeBytes(utf8, [](unsigned char c) { return !IsUnreserved(c); });
}

std::size_t NameBytesWithinWireMax(std::string_view utf8) {
  std::size_t encoded = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    encoded += IsUnreserved(static_cast<unsigned char>(utf8[i])) ? 1 : 3;
    if (encoded > kNameWireMax) return i;
  }
  return utf8.size();
}

std::string DecodeName(std::string_view wire) {
  std::string decoded;
  decoded.reserve(wire.size());
  for (std::size_t i = 0; i < wire.size(); ++i) {
    if (wire[i] == '%' && i + 2 < wire.size() && HexValue(wire[i + 1]) >= 0 && HexValue(wire[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(wire[i + 1]) * 16 + HexValue(wire[i + 2]));
      i += 2;
      continue;
    }
    decoded += wire[i];
  }
  return decoded;
}

std::optional<std::string> UsrDisplayName(std::string_view line) {
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 5 || fields[2] != "OK") return std::nullopt;
  return std::string(fields[4]);
}

std::optional<std::string> ReaDisplayName(std::string_view line) { return FieldAt(line, 4); }

std::optional<unsigned> ReplyId(std::string_view line) {
  const std::optional<std::string> id = FieldAt(line, 1);
  if (!id || id->empty() || id->size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : *id) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  return value;
}

bool IsErrorReply(std::string_view line) {
  if (line.size() < 4 || line[3] != ' ') return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return true;
}

}  // namespace velmora
