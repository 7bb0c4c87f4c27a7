#pragma once
// An answer's header fields, kept as the lines they go out as, so that the
// head takes them in one piece. Lives with the connection: its storage is
// reused from answer to answer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace http {

class HeaderFields {
 public:
  // Appends "name: value\r\n"; a CR, LF or NUL in either goes out as a space.
  void add(std::string_view name, std::string_view value);
  void remove(std::string_view name);  // every field of that name
  bool has(std::string_view name) const;

  // Every field line, in the order added.
  std::string_view lines() const { return text_; }

  void clear();
  std::size_t capacity() const { return text_.capacity(); }
  void release();

 private:
  struct Field {
    std::size_t start;
    std::size_t nameSize;
    std::size_t size;  // of the whole line
  };
  bool named(const Field& field, std::string_view name) const;

  std::string text_;
  std::vector<Field> fields_;
};

}  // namespace http
