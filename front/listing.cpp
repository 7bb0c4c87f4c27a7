#include "front/listing.hpp"

#include <algorithm>
#include <string_view>

#include "http/path.hpp"

namespace front {
namespace {

void appendEscapedHtml(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

void appendLink(std::string& out, std::string_view shownName) {
  // A ":" before the first "/" would make the link read as a URL scheme.
  std::string_view firstSegment = shownName.substr(0, shownName.find('/'));
  if (firstSegment.find(':') != std::string_view::npos) out += "./";
  http::appendEscapedPath(out, shownName);
}

}  // namespace

std::string listingHtml(std::vector<DirectoryEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  std::string out = "<pre>\n";
  for (DirectoryEntry& entry : entries) {
    if (entry.isDirectory) entry.name += '/';
    out += "<a href=\"";
    appendLink(out, entry.name);
    out += "\">";
    appendEscapedHtml(out, entry.name);
    out += "</a>\n";
  }
  out += "</pre>\n";
  return out;
}

}  // namespace front
