/*
 * Finds the end of a request head, parses the head into a Request, and skips chunked bodies
 * without storing them. HeadEndScanner and ChunkedSkipper are state machines that keep their place
 * between calls, so input may be cut at any byte. parseRequestHead runs over a complete head:
 * request line and fields first, then the checks of Host, framing and Expect, which search the
 * collected headers. Each helper returns an Answer to refuse the head or nothing to go on, and the
 * first refusal ends the work.
 */
#include "http/request_parser.hpp"

#include <cstring>
#include <optional>

#include "base/ascii.hpp"
#include "http/field_syntax.hpp"

namespace http {

namespace {

using base::hexValue;
using base::isAlpha;
using base::isBlank;
using base::isDigit;

// ---- lines -------------------------------------------------------------------

struct Line {
  std::string_view text;  // without its terminator
  std::size_t next = 0;   // offset just past the terminator
};

// The line at `from`, ended by CRLF or a bare LF; nothing when a CR stands
// anywhere else in it, or when no LF ends it (a whole head ends in one).
std::optional<Line> readLine(std::string_view head, std::size_t from) {
  std::size_t lf = head.find('\n', from);
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view text = head.substr(from, lf - from);
  // Just one CR belongs to the terminator: "a\r\r\n" keeps its first CR and is refused by the next
  // check.
  if (text.ends_with('\r')) text.remove_suffix(1);
  if (text.find('\r') != std::string_view::npos) return std::nullopt;
  return Line{text, lf + 1};
}

// ---- request line ------------------------------------------------------------

// "HTTP/" DIGIT "." DIGIT
bool parseVersion(std::string_view text, Request& request) {
  // The size test comes first, so that indexes 5 to 7 exist when they are read.
  if (text.size() != 8 || !text.starts_with("HTTP/") || !isDigit(text[5]) || text[6] != '.' ||
      !isDigit(text[7]))
    return false;
  request.versionMajor = text[5] - '0';
  request.versionMinor = text[7] - '0';
  return true;
}

bool decodePercent(std::string_view encoded, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c != '%') {
      out.push_back(c);
      continue;
    }
    // Both digits must lie inside the text: at i = 0, "%41" has size 3 and passes, "%4" has size 2
    // and fails.
    if (i + 2 >= encoded.size()) return false;
    int hi = hexValue(encoded[i + 1]);
    int lo = hexValue(encoded[i + 2]);
    if (hi < 0 || lo < 0) return false;
    // "%2F" gives 2 * 16 + 15 = 47, a "/" that can no longer be told from a literal one in the
    // path; request.target still shows the difference.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// Splits "path?query" into the request's path (decoded) and raw query.
bool takePathAndQuery(std::string_view rest, Request& request) {
  // The split comes before decoding, so an encoded "%3F" stays part of the path and does not start
  // a query.
  std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    request.hasQuery = true;
    request.rawQuery = rest.substr(question + 1);
  }
  return decodePercent(rest.substr(0, question), request.path);
}

// scheme "://" at the start of the target: the scheme's length, or nothing.
std::optional<std::size_t> schemeLength(std::string_view target) {
  const std::size_t length = uriSchemeLength(target);
  if (length == 0 || target.substr(length, 3) != "://") return std::nullopt;
  return length;
}

bool parseTarget(std::string_view target, Request& request) {
  // Unsigned comparison lets bytes from 0x80 up through; as negative chars they would count as
  // controls.
  for (unsigned char c : target)
    if (c <= ' ' || c == 0x7f || c == '#') return false;  // a fragment never travels in a request
  // front() needs a non-empty target, which parseRequestLine checks before it calls here.
  if (target.front() == '/') return takePathAndQuery(target, request);
  if (target == "*") {
    if (request.method != "OPTIONS") return false;
    request.path.assign(1, '*');  // not `= "*"`: g++ 12 warns falsely (-Wrestrict) at -O3
    return true;
  }
  if (auto scheme = schemeLength(target)) {
    std::string_view rest = target.substr(*scheme + 3);
    std::size_t authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    if (!isValidHostPort(authority, false, PortRule::optional)) return false;
    request.scheme = target.substr(0, *scheme);
    request.authority = authority;
    return takePathAndQuery(rest.substr(authority.size()), request);
  }
  if (request.method == "CONNECT" && isValidHostPort(target, false, PortRule::required)) {
    request.authority = target;
    return true;
  }
  return false;
}

std::optional<Answer> parseRequestLine(std::string_view line, Request& request) {
  // The method ends at the first space and the version starts after the last. Further spaces
  // therefore end up inside the target, where parseTarget refuses them.
  std::size_t firstSpace = line.find(' ');
  std::size_t lastSpace = line.rfind(' ');
  if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return Answer::badRequest;
  request.method = line.substr(0, firstSpace);
  request.target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  if (!parseVersion(line.substr(lastSpace + 1), request)) return Answer::badRequest;
  // Judged before method and target, so a well-formed "HTTP/2.0" gets the version answer even when
  // those are faulty.
  if (request.versionMajor != 1) return Answer::unsupportedVersion;
  if (!isToken(request.method) || request.target.empty()) return Answer::badRequest;
  if (!parseTarget(request.target, request)) return Answer::badRequest;
  return std::nullopt;
}

// ---- header fields -----------------------------------------------------------

std::optional<Answer> parseFieldLine(std::string_view line, Request& request) {
  // The line is never empty here, because parseLines takes an empty line as the end of the head.
  if (isBlank(line.front())) return Answer::badRequest;  // obs-fold, or blanks before the first field
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return Answer::badRequest;
  std::string_view name = line.substr(0, colon);
  // Tested ahead of isToken to give "Host : x" the general bad-request answer and not the one for
  // invalid names.
  if (!name.empty() && isBlank(name.back())) return Answer::badRequest;
  if (!isToken(name)) return Answer::invalidHeaderName;
  std::string_view value = trimBlanks(line.substr(colon + 1));
  for (unsigned char c : value)
    if ((c < ' ' && c != '\t') || c == 0x7f) return Answer::invalidHeaderValue;
  request.headers.push_back({name, value});
  return std::nullopt;
}

bool isHttp11(const Request& request) { return request.versionMinor >= 1; }

std::optional<Answer> checkHost(Request& request) {
  std::optional<std::string_view> host;
  for (const Header& h : request.headers) {
    if (!base::equalsIgnoringAsciiCase(h.name, "Host")) continue;
    // A second Host field is refused even when it repeats the first one's value.
    if (host) return Answer::badRequest;
    host = h.value;
  }
  if (!host) {
    // An HTTP/1.0 or CONNECT request may lack the field; host then comes from the target's
    // authority, or is empty.
    if (isHttp11(request) && request.method != "CONNECT") return Answer::missingHost;
  } else if (!isValidHostPort(*host, true, PortRule::optional)) {
    return Answer::malformedHost;
  }
  request.host = !request.authority.empty() ? request.authority : host.value_or(std::string_view{});
  return std::nullopt;
}

// Plain decimal digits that fit 64 bits.
std::optional<std::uint64_t> parseDecimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (unsigned char c : s) {
    if (!isDigit(c)) return std::nullopt;
    std::uint64_t digit = c - '0';
    // Tests before multiplying, so value never wraps. After 1844674407370955161 a digit 5 still
    // fits and gives the 64-bit maximum, while a 6 is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Every Content-Length field and every member of a list in one must be the
// same text: anything else could be read two ways along the way.
std::optional<Answer> readContentLength(const Request& request, std::optional<std::uint64_t>& length) {
  std::optional<std::string_view> first;
  auto sameNumber = [&first](std::string_view member) {
    // Text is compared, not value: fields "5" and "5" agree, but "5" and "05" do not. An empty
    // member fails in parseDecimal.
    if (!parseDecimal(member) || (first && member != *first)) return false;
    first = member;
    return true;
  };
  for (const Header& h : request.headers) {
    if (!base::equalsIgnoringAsciiCase(h.name, "Content-Length")) continue;
    if (!forEachListMember(h.value, sameNumber)) return Answer::badRequest;
  }
  // Cannot fail here, since sameNumber has already parsed this text; with no such field, length
  // stays unset.
  if (first) length = parseDecimal(*first);
  return std::nullopt;
}

std::optional<Answer> checkFraming(const Request& request, BodyFraming& framing) {
  std::optional<std::uint64_t> length;
  if (std::optional<Answer> e = readContentLength(request, length)) return e;
  int codings = 0;
  bool chunkedOnly = false;
  for (const Header& h : request.headers) {
    if (!base::equalsIgnoringAsciiCase(h.name, "Transfer-Encoding")) continue;
    // Counts fields, not list members. "gzip, chunked" in one field counts as 1 but is not equal
    // to "chunked", so it is refused as well.
    ++codings;
    chunkedOnly = base::equalsIgnoringAsciiCase(h.value, "chunked");
  }
  if (codings > 0) {
    // With both a length and a coding, two readers could disagree on where the body ends, so
    // neither is preferred. Chunked framing is not accepted from HTTP/1.0.
    if (!isHttp11(request) || length) return Answer::badRequest;
    if (codings != 1 || !chunkedOnly) return Answer::unsupportedTransferEncoding;
    framing.kind = BodyFraming::Kind::chunked;
  } else if (length) {
    framing.kind = BodyFraming::Kind::length;
    framing.length = *length;
  }
  return std::nullopt;
}

std::optional<Answer> checkExpect(const Request& request, bool& expectContinue) {
  if (!isHttp11(request)) return std::nullopt;
  auto known = [&expectContinue](std::string_view member) {
    // Empty list members are let pass; any other unknown expectation makes the whole head refused.
    if (!base::equalsIgnoringAsciiCase(member, "100-continue")) return member.empty();
    expectContinue = true;
    return true;
  };
  for (const Header& h : request.headers) {
    if (!base::equalsIgnoringAsciiCase(h.name, "Expect")) continue;
    if (!forEachListMember(h.value, known)) return Answer::expectationFailed;
  }
  return std::nullopt;
}

// Clears what an earlier head left in a reused Request. Without this, a refused head could leave
// views into bytes that are gone, and headers would pile up.
void reset(Request& request) {
  request.method = request.target = request.scheme = request.authority = {};
  request.path.clear();
  request.rawQuery = {};
  request.hasQuery = false;
  request.versionMajor = 1;
  request.versionMinor = 1;
  request.headers.clear();
  request.host = {};
}

// The request line, then fields up to the empty line that ends the head.
std::optional<Answer> parseLines(std::string_view head, Request& request) {
  // The default Line has next = 0, so the first read starts at the beginning of the head.
  std::optional<Line> line = Line{};
  do {  // empty lines before the request line are passed over
    line = readLine(head, line->next);
    if (!line) return Answer::badRequest;
  } while (line->text.empty());

  if (std::optional<Answer> e = parseRequestLine(line->text, request)) return e;

  for (;;) {
    line = readLine(head, line->next);
    if (!line) return Answer::badRequest;
    if (line->text.empty()) return std::nullopt;
    if (std::optional<Answer> e = parseFieldLine(line->text, request)) return e;
  }
}

}  // namespace

// Resumes at scanned_, so callers must pass the same bytes again with new ones behind them. For
// "GET / HTTP/1.1\r\n\r\n" the first LF sets requestLineSeen_ and the second ends the head, with
// headLength_ 18.
HeadEndScanner::Status HeadEndScanner::scan(std::string_view received) {
  if (state_ == State::done) return Status::complete;
  // Bytes past the limit are not looked at: a head that ends beyond it is too large even if it
  // arrived whole.
  const std::string_view bytes = received.substr(0, maxHeadBytes);
  while (scanned_ < bytes.size()) {
    const char c = bytes[scanned_++];
    bool emptyLine = false;
    switch (state_) {
      case State::lineStart:
        emptyLine = c == '\n';
        state_ = c == '\r' ? State::crAtLineStart : c == '\n' ? State::lineStart : State::inLine;
        break;
      case State::crAtLineStart:
        emptyLine = c == '\n';
        // A CR without its LF starts an ordinary line; the scanner only finds the end, and
        // readLine later refuses the stray CR.
        state_ = c == '\n' ? State::lineStart : State::inLine;
        break;
      case State::inLine: {
        // The search starts one byte back, at c itself, because c may already be the LF that ends
        // a one-character line.
        const void* lf = std::memchr(bytes.data() + scanned_ - 1, '\n', bytes.size() - scanned_ + 1);
        if (!lf) {
          // No LF yet: the bytes count as seen, and the next call goes on in the same line.
          scanned_ = bytes.size();
          break;
        }
        scanned_ = static_cast<const char*>(lf) - bytes.data() + 1;
        state_ = State::lineStart;
        // Set by the first line that isn't empty, so empty lines ahead of it cannot end the head.
        requestLineSeen_ = true;
        break;
      }
      case State::done:
        break;
    }
    if (emptyLine && requestLineSeen_) {
      state_ = State::done;
      headLength_ = scanned_;
      return Status::complete;
    }
  }
  return received.size() >= maxHeadBytes ? Status::tooLarge : Status::needMore;
}

HeadParse parseRequestHead(std::string_view head, Request& request) {
  reset(request);
  HeadParse parse;
  parse.refusal = parseLines(head, request);
  // The checks below rely on the fields that parseLines collected. When refusal is set, the other
  // members may be unset or only partly filled.
  if (!parse.refusal) parse.refusal = checkHost(request);
  if (!parse.refusal) parse.refusal = checkFraming(request, parse.framing);
  if (!parse.refusal) parse.refusal = checkExpect(request, parse.expectContinue);
  return parse;
}

// ---- chunked bodies ----------------------------------------------------------

ChunkedSkipper::Step ChunkedSkipper::feed(std::string_view bytes) {
  std::size_t i = 0;
  auto malformed = [&] {
    state_ = State::failed;
    return Step{Status::malformed, i};
  };
  while (i < bytes.size()) {
    const unsigned char c = bytes[i];
    switch (state_) {
      case State::size:
        if (int v = hexValue(c); v >= 0) {
          // Sixteen hex digits fill 64 bits, so remaining_ cannot overflow. Leading zeros count
          // towards the limit too.
          if (++sizeDigits_ > 16) return malformed();
          // "1a" gives 1, then 1 * 16 + 10 = 26.
          remaining_ = remaining_ * 16 + static_cast<unsigned>(v);
        } else if (sizeDigits_ == 0) {
          return malformed();
        } else if (c == '\r') {
          state_ = State::sizeLf;
        } else if (c == ';') {
          state_ = State::extension;
        } else if (isBlank(c)) {
          state_ = State::extensionBlanks;
        } else {
          return malformed();
        }
        break;
      case State::extensionBlanks:  // blanks may only lead to ";"
        if (c == ';')
          state_ = State::extension;
        else if (!isBlank(c))
          return malformed();
        break;
      case State::extension:  // discarded; it must only keep clear of line breaks and controls
        if (c == '\r')
          state_ = State::sizeLf;
        else if ((c < ' ' && c != '\t') || c == 0x7f)
          return malformed();
        break;
      case State::sizeLf:
        if (c != '\n') return malformed();
        // A zero size marks the last chunk, which has no data; trailer lines or the final CRLF
        // follow.
        state_ = remaining_ == 0 ? State::trailerLineStart : State::data;
        break;
      case State::data: {
        // At least one byte is taken, as remaining_ is above 0 in this state; the smaller of the
        // two also fits size_t.
        std::size_t take = std::min<std::uint64_t>(remaining_, bytes.size() - i);
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) state_ = State::dataCr;
        // Skips the ++i below: i already stands on the first byte not taken.
        continue;
      }
      case State::dataCr:
        if (c != '\r') return malformed();
        state_ = State::dataLf;
        break;
      case State::dataLf:
        if (c != '\n') return malformed();
        state_ = State::size;
        // remaining_ needs no reset, because the data state has counted it down to 0.
        sizeDigits_ = 0;
        break;
      case State::trailerLineStart:
        if (c == '\r') {
          state_ = State::finalLf;
          break;
        }
        state_ = State::trailer;
        // The first byte of a trailer line must be counted and checked like the rest.
        [[fallthrough]];
      case State::trailer:
        // The count runs over all trailer lines together, so many short lines meet the same limit
        // as one long line.
        if (++trailerBytes_ > maxTrailerBytes) return malformed();
        if (c == '\r')
          state_ = State::trailerLf;
        else if (c == '\n')
          return malformed();
        break;
      case State::trailerLf:
        if (c != '\n') return malformed();
        state_ = State::trailerLineStart;
        break;
      case State::finalLf:
        if (c != '\n') return malformed();
        state_ = State::done;
        // The return bypasses ++i, so the final LF is added here.
        return {Status::done, i + 1};
      case State::done:
        return {Status::done, 0};
      case State::failed:
        return {Status::malformed, 0};
    }
    ++i;
  }
  // Reached with empty input, for which the loop never runs: a finished or failed body must still
  // say so.
  if (state_ == State::done) return {Status::done, 0};
  if (state_ == State::failed) return {Status::malformed, 0};
  return {Status::needMore, i};
}

}  // namespace http
