// The system's registered types on Linux: /etc/mime.types, one type per line
// followed by its extensions; "#" starts a comment.

#include <fstream>
#include <sstream>
#include <string>

#include "front/type_table.hpp"

namespace front {

std::vector<RegisteredType> registeredTypes() {
  std::vector<RegisteredType> out;
  std::ifstream file("/etc/mime.types");
  std::string line;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string type;
    if (!(fields >> type) || type.front() == '#') continue;
    std::string extension;
    while (fields >> extension) {
      if (extension.front() == '#') break;
      out.push_back({"." + extension, type});
    }
  }
  return out;
}

}  // namespace front
