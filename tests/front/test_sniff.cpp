// Content sniffing: the signature tables, the special video signatures and
// the text-or-binary rule.

#include <gtest/gtest.h>

#include <string>

#include "front/sniff.hpp"

namespace {

using namespace std::string_literals;

TEST(Sniff, Signatures) {
  struct Case {
    std::string head;
    const char* type;
  } cases[] = {
      {"<html><body>", "text/html; charset=utf-8"},
      {" \t\r\n<HtMl>", "text/html; charset=utf-8"},
      {"<!doctype html>", "text/html; charset=utf-8"},
      {"<!DOCTYPE HTML ", "text/html; charset=utf-8"},
      {"<p>x", "text/html; charset=utf-8"},
      {"<br>", "text/html; charset=utf-8"},
      {"<!-- c -->", "text/html; charset=utf-8"},
      {"<h1>t", "text/html; charset=utf-8"},
      {"<pre>", "text/plain; charset=utf-8"},  // "<p" needs a space or ">" after it
      {"<html", "text/plain; charset=utf-8"},  // nor is a missing terminator enough
      {"<?xml version", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFFxy", "text/plain; charset=utf-16be"},
      {"\xFF\xFExy", "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFxy", "text/plain; charset=utf-8"},
      {"\x00\x00\x01\x00"s, "image/x-icon"},
      {"BMxx", "image/bmp"},
      {"GIF89a", "image/gif"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"\x89PNG\r\n\x1A\n", "image/png"},
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"ID3\x03"s, "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"RIFF\x10\x00\x00\x00" "AVI LIST"s, "video/avi"},
      {"FORM\x10\x00\x00\x00" "AIFF"s, "audio/aiff"},
      {"MThd\x00\x00\x00\x06"s, "audio/midi"},
      {"\x00\x00\x00\x14" "ftypisom\x00\x00\x02\x00mp41"s, "video/mp4"},
      {"\x00\x00\x00\x0C" "ftypmp42"s, "video/mp4"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\x82\x84webm"s, "video/webm"},
      {"wOFF\x00\x01"s, "font/woff"},
      {"wOF2\x00\x01"s, "font/woff2"},
      {"\x00\x01\x00\x00\x00\x10"s, "font/ttf"},
      {"OTTO\x00"s, "font/otf"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04"s, "application/zip"},
      {"Rar \x1A\x07\x00"s, "application/x-rar-compressed"},
      {"\x00" "asm\x01\x00\x00\x00"s, "application/wasm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    EXPECT_EQ(front::sniffContentType(c.head), c.type);
  }
}

TEST(Sniff, TextOrBinary) {
  struct Case {
    std::string head;
    const char* type;
  } cases[] = {
      {"", "text/plain; charset=utf-8"},
      {"plain words\r\n\tand a form feed \x0C", "text/plain; charset=utf-8"},
      {"escape \x1B is text", "text/plain; charset=utf-8"},
      {"caf\xC3\xA9", "text/plain; charset=utf-8"},
      {"ab\x00" "cd"s, "application/octet-stream"},
      {"vertical tab \x0B", "application/octet-stream"},
      {"\x1C", "application/octet-stream"},
      {"\x7F is not binary", "text/plain; charset=utf-8"},
      // only the first 512 bytes count
      {std::string(512, 'a') + '\0', "text/plain; charset=utf-8"},
      {std::string(511, 'a') + '\0', "application/octet-stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.substr(0, 40));
    EXPECT_EQ(front::sniffContentType(c.head), c.type);
  }
}

}  // namespace
