#pragma once
// The HTML listing of a directory without an index page.

#include <string>
#include <vector>

namespace front {

struct DirectoryEntry {
  std::string name;
  bool isDirectory;
};

// "<pre>\n", one link line per entry sorted bytewise by name, "</pre>\n".
std::string listingHtml(std::vector<DirectoryEntry> entries);

}  // namespace front
