#pragma once
// One parsed HTTP request, as handlers see it.
//
// The views point into the head bytes of a ReceivedRequest, which the
// connection keeps until the handler has returned: they are valid while the
// handler runs, and not after.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.hpp"

namespace http {

struct Header {
  std::string_view name;
  std::string_view value;  // without surrounding blanks
};

struct Request {
  std::string_view method;
  std::string_view target;     // the request target exactly as received
  std::string_view scheme;     // set only for an absolute-form target
  std::string_view authority;  // set only for an absolute-form target
  std::string path;            // the decoded path ("" only for an absolute URL without path)
  std::string_view rawQuery;   // what follows the first "?", as received
  bool hasQuery = false;       // the target held a "?", even with nothing after it
  int versionMajor = 1;
  int versionMinor = 1;
  std::vector<Header> headers;  // in the order received
  std::string_view host;        // the absolute target's authority, else the Host field

  // The first field with this name (case-insensitive), if any.
  std::optional<std::string_view> header(std::string_view name) const {
    for (const Header& h : headers)
      if (base::equalsIgnoringAsciiCase(h.name, name)) return h.value;
    return std::nullopt;
  }
};

// A request and the head bytes its views point into. It owns those bytes and
// can be neither copied nor moved, so the views live exactly as long as it
// does; bytes that arrive later are read elsewhere.
class ReceivedRequest {
 public:
  explicit ReceivedRequest(std::string_view head) : head_(head) {}
  ReceivedRequest(const ReceivedRequest&) = delete;
  ReceivedRequest& operator=(const ReceivedRequest&) = delete;

  std::string_view head() const { return head_; }
  Request request;  // parsed from head()

 private:
  const std::string head_;
};

}  // namespace http
