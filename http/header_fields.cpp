#include "http/header_fields.hpp"

#include <algorithm>

#include "http/request.hpp"

namespace http {

namespace {

bool breaksLine(char c) {
  constexpr unsigned breaking = 1u << '\r' | 1u << '\n' | 1u << '\0';
  auto byte = static_cast<unsigned char>(c);
  return byte < 32 && (breaking >> byte & 1u);
}

}  // namespace

bool HeaderFields::named(const Field& field, std::string_view name) const {
  return field.nameSize == name.size() && base::equalsIgnoringAsciiCase({text_.data() + field.start, field.nameSize}, name);
}

// A CR, LF or NUL in the name or value goes out as a space.
void HeaderFields::add(std::string_view name, std::string_view value) {
  std::size_t start = text_.size();
  text_.append(name).append(": ").append(value);
  for (auto c = text_.begin() + static_cast<std::ptrdiff_t>(start); c != text_.end(); ++c)
    if (breaksLine(*c)) *c = ' ';
  text_ += "\r\n";
  fields_.push_back({start, name.size(), text_.size() - start});
}

void HeaderFields::remove(std::string_view name) {
  std::size_t kept = 0;
  std::size_t removedBytes = 0;
  for (Field field : fields_) {
    field.start -= removedBytes;
    if (named(field, name)) {
      text_.erase(field.start, field.size);
      removedBytes += field.size;
    } else {
      fields_[kept++] = field;
    }
  }
  fields_.resize(kept);
}

bool HeaderFields::has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(), [&](const Field& field) { return named(field, name); });
}

void HeaderFields::clear() {
  text_.clear();
  fields_.clear();
}

void HeaderFields::release() {
  std::string().swap(text_);
  std::vector<Field>().swap(fields_);
}

}  // namespace http
