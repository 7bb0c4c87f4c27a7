#include "front/sniff.hpp"

#include <cstdint>

namespace front {
namespace {

using Bytes = std::string_view;

enum class Leading { none, whitespace };

// One row of a signature table. A mask byte of 0xFF compares the byte as is,
// 0xDF compares a letter in either case, 0x00 ignores the byte. A pattern
// marked tagTerminated must be followed by a space or ">".
struct Signature {
  Bytes pattern;
  Bytes mask;
  Leading leading;
  bool tagTerminated;
  std::string_view type;
};

using namespace std::string_view_literals;

constexpr std::string_view html = "text/html; charset=utf-8";

constexpr Bytes tagMask3 = "\xFF\xDF\xDF"sv;

// Rows in the order the standard tries them: scriptable types, the
// non-scriptable text types, images, audio and video, fonts, archives.
constexpr Signature signatures[] = {
    {"<!DOCTYPE HTML"sv, "\xFF\xFF\xDF\xDF\xDF\xDF\xDF\xDF\xDF\xFF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<HTML"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<HEAD"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<SCRIPT"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<IFRAME"sv, "\xFF\xDF\xDF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<H1"sv, "\xFF\xDF\xFF"sv, Leading::whitespace, true, html},
    {"<DIV"sv, "\xFF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<FONT"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<TABLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<A"sv, "\xFF\xDF"sv, Leading::whitespace, true, html},
    {"<STYLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<TITLE"sv, "\xFF\xDF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<B"sv, "\xFF\xDF"sv, Leading::whitespace, true, html},
    {"<BODY"sv, "\xFF\xDF\xDF\xDF\xDF"sv, Leading::whitespace, true, html},
    {"<BR"sv, tagMask3, Leading::whitespace, true, html},
    {"<P"sv, "\xFF\xDF"sv, Leading::whitespace, true, html},
    {"<!--"sv, "\xFF\xFF\xFF\xFF"sv, Leading::whitespace, true, html},
    {"<?xml"sv, "\xFF\xFF\xFF\xFF\xFF"sv, Leading::whitespace, false, "text/xml; charset=utf-8"},
    {"%PDF-"sv, "\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "application/pdf"},

    {"%!PS-Adobe-"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "application/postscript"},
    {"\xFE\xFF\x00\x00"sv, "\xFF\xFF\x00\x00"sv, Leading::none, false, "text/plain; charset=utf-16be"},
    {"\xFF\xFE\x00\x00"sv, "\xFF\xFF\x00\x00"sv, Leading::none, false, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF\x00"sv, "\xFF\xFF\xFF\x00"sv, Leading::none, false, "text/plain; charset=utf-8"},

    {"\x00\x00\x01\x00"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "image/x-icon"},
    {"BM"sv, "\xFF\xFF"sv, Leading::none, false, "image/bmp"},
    {"GIF87a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "image/gif"},
    {"GIF89a"sv, "\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "image/webp"},
    {"\x89PNG\r\n\x1A\n"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "image/png"},
    {"\xFF\xD8\xFF"sv, "\xFF\xFF\xFF"sv, Leading::none, false, "image/jpeg"},

    {".snd"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "audio/basic"},
    {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Leading::none, false, "audio/aiff"},
    {"ID3"sv, "\xFF\xFF\xFF"sv, Leading::none, false, "audio/mpeg"},
    {"OggS\x00"sv, "\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "application/ogg"},
    {"MThd\x00\x00\x00\x06"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "audio/midi"},
    {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Leading::none, false, "video/avi"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, Leading::none, false, "audio/wave"},
};

// Fonts and archives come after the audio and video algorithms.
constexpr Signature laterSignatures[] = {
    {"\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00LP"sv,
     "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xFF\xFF"sv,
     Leading::none, false, "application/vnd.ms-fontobject"},
    {"\x00\x01\x00\x00"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "font/ttf"},
    {"OTTO"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "font/otf"},
    {"ttcf"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "font/collection"},
    {"wOFF"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "font/woff"},
    {"wOF2"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "font/woff2"},

    {"\x1F\x8B\x08"sv, "\xFF\xFF\xFF"sv, Leading::none, false, "application/x-gzip"},
    {"PK\x03\x04"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "application/zip"},
    {"Rar \x1A\x07\x00"sv, "\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv, Leading::none, false, "application/x-rar-compressed"},
    {"\x00" "asm"sv, "\xFF\xFF\xFF\xFF"sv, Leading::none, false, "application/wasm"},
};

bool isWhitespaceByte(unsigned char c) { return c == '\t' || c == '\n' || c == '\x0C' || c == '\r' || c == ' '; }

bool isBinaryDataByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

unsigned char at(Bytes b, std::size_t i) { return static_cast<unsigned char>(b[i]); }

bool matches(const Signature& s, Bytes data) {
  if (data.size() < s.pattern.size()) return false;
  std::size_t i = 0;
  if (s.leading == Leading::whitespace)
    while (i < data.size() && isWhitespaceByte(at(data, i))) ++i;
  if (data.size() - i < s.pattern.size() + (s.tagTerminated ? 1 : 0)) return false;
  for (std::size_t p = 0; p < s.pattern.size(); ++p, ++i)
    if ((at(data, i) & at(s.mask, p)) != at(s.pattern, p)) return false;
  return !s.tagTerminated || at(data, i) == ' ' || at(data, i) == '>';
}

std::uint32_t bigEndian32(Bytes b) {
  return std::uint32_t{at(b, 0)} << 24 | std::uint32_t{at(b, 1)} << 16 | std::uint32_t{at(b, 2)} << 8 | at(b, 3);
}

bool matchesMp4(Bytes data) {
  if (data.size() < 12) return false;
  std::uint32_t boxSize = bigEndian32(data);
  if (data.size() < boxSize || boxSize % 4 != 0) return false;
  if (data.substr(4, 4) != "ftyp") return false;
  if (data.substr(8, 3) == "mp4") return true;
  for (std::size_t read = 16; read + 3 <= boxSize; read += 4)
    if (data.substr(read, 3) == "mp4") return true;
  return false;
}

// The length of an EBML variable-size integer starting at data[at].
std::size_t vintLength(Bytes data, std::size_t index) {
  unsigned mask = 0x80;
  std::size_t length = 1;
  while (length < 8 && length < data.size() && (at(data, index) & mask) == 0) {
    mask >>= 1;
    ++length;
  }
  return length;
}

// "webm" at `offset`, possibly after zero bytes, within the bytes we have.
bool paddedWebm(Bytes data, std::size_t offset) {
  while (offset < data.size() && data[offset] == '\0') ++offset;
  return data.substr(offset, 4) == "webm";
}

bool matchesWebm(Bytes data) {
  if (data.size() < 4 || data.substr(0, 4) != "\x1A\x45\xDF\xA3"sv) return false;
  for (std::size_t i = 4; i < data.size() && i < 38; ++i) {
    if (data.substr(i, 2) != "\x42\x82"sv) continue;
    std::size_t j = i + 2;
    if (j >= data.size()) return false;
    j += vintLength(data, j);
    if (j >= data.size()) return false;
    if (paddedWebm(data, j)) return true;
  }
  return false;
}

const Signature* firstMatch(const auto& table, Bytes data) {
  for (const Signature& s : table)
    if (matches(s, data)) return &s;
  return nullptr;
}

}  // namespace

std::string_view sniffContentType(std::string_view head) {
  Bytes data = head.substr(0, sniffLength);
  if (const Signature* s = firstMatch(signatures, data)) return s->type;
  if (matchesMp4(data)) return "video/mp4";
  if (matchesWebm(data)) return "video/webm";
  if (const Signature* s = firstMatch(laterSignatures, data)) return s->type;
  for (unsigned char c : data)
    if (isBinaryDataByte(c)) return "application/octet-stream";
  return "text/plain; charset=utf-8";
}

}  // namespace front
