#include "front/byte_ranges.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace front {
namespace {

bool isTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isTrimmed(s.front())) s.remove_prefix(1);
  while (!s.empty() && isTrimmed(s.back())) s.remove_suffix(1);
  return s;
}

// A whole decimal integer with an optional sign; nothing on overflow.
std::optional<std::int64_t> parseDecimal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() < '0' || s.front() > '9') return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return negative ? -value : value;
}

enum class PieceKind { range, skipped, invalid };

struct Piece {
  PieceKind kind;
  ByteRange range{};
};

// "-N": the last N bytes.
Piece suffixPiece(std::string_view digits, std::uint64_t size) {
  if (digits.empty() || digits.front() == '-') return {PieceKind::invalid};
  std::optional<std::int64_t> n = parseDecimal(digits);
  if (!n || *n < 0) return {PieceKind::invalid};
  std::uint64_t length = std::min(static_cast<std::uint64_t>(*n), size);
  // A suffix of 0 selects nothing: it starts beyond the end.
  if (*n == 0) return {PieceKind::skipped};
  return {PieceKind::range, {size - length, length}};
}

// "S-" or "S-E".
Piece boundedPiece(std::string_view first, std::string_view last, std::uint64_t size) {
  std::optional<std::int64_t> start = parseDecimal(first);
  if (!start || *start < 0) return {PieceKind::invalid};
  std::optional<std::int64_t> end;
  if (!last.empty()) {
    end = parseDecimal(last);
    if (!end || *end < *start) return {PieceKind::invalid};
  }
  auto s = static_cast<std::uint64_t>(*start);
  if (s >= size) return {PieceKind::skipped};
  std::uint64_t e = end ? std::min(static_cast<std::uint64_t>(*end), size - 1) : size - 1;
  return {PieceKind::range, {s, e - s + 1}};
}

Piece parsePiece(std::string_view piece, std::uint64_t size) {
  std::size_t dash = piece.find('-');
  if (dash == std::string_view::npos) return {PieceKind::invalid};
  if (dash == 0) return suffixPiece(piece.substr(1), size);
  return boundedPiece(piece.substr(0, dash), piece.substr(dash + 1), size);
}

void appendDecimal(std::string& out, std::uint64_t n) {
  char digits[24];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
  out.append(digits, end);
}

constexpr std::string_view contentRangeUnit = "bytes ";

}  // namespace

void appendContentRange(std::string& out, ByteRange range, std::uint64_t size) {
  out += contentRangeUnit;
  appendDecimal(out, range.start);
  out += '-';
  appendDecimal(out, range.start + range.length - 1);
  out += '/';
  appendDecimal(out, size);
}

RangeRequest parseRangeHeader(std::string_view header, std::uint64_t size) {
  constexpr std::string_view unit = "bytes=";
  if (!header.starts_with(unit)) return {RangeVerdict::invalid, {}};
  std::string_view rest = header.substr(unit.size());

  RangeRequest result{RangeVerdict::ranges, {}};
  bool skipped = false;
  std::uint64_t total = 0;
  while (true) {
    std::size_t comma = rest.find(',');
    std::string_view piece = trim(rest.substr(0, comma));
    if (!piece.empty()) {
      Piece p = parsePiece(piece, size);
      if (p.kind == PieceKind::invalid) return {RangeVerdict::invalid, {}};
      if (p.kind == PieceKind::skipped) skipped = true;
      // A suffix over an empty file selects no bytes; it is dropped without
      // counting as non-overlapping, so the (empty) file is sent whole.
      if (p.kind == PieceKind::range && p.range.length > 0) {
        result.ranges.push_back(p.range);
        total += p.range.length;
      }
    }
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }

  if (result.ranges.empty()) return {skipped ? RangeVerdict::noOverlap : RangeVerdict::wholeFile, {}};
  // Asking for more bytes than the file holds is not worth serving piecewise.
  if (total > size) return {RangeVerdict::wholeFile, {}};
  return result;
}

}  // namespace front
