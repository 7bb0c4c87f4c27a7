#include "json/json_scanner.hpp"

#include "base/ascii.hpp"
#include "json/json_byte_runs.hpp"

namespace json {

bool JsonScanner::topIsObject() const {
  const std::size_t top = depth_ - 1;
  return (kinds_[top / 64] >> (top % 64)) & 1;
}

bool JsonScanner::open(bool object) {
  if (depth_ == depthLimit_) return false;
  const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
  std::uint64_t& word = kinds_[depth_ / 64];
  if (depth_ % 64 == 0) word = 0;
  word = object ? (word | bit) : (word & ~bit);
  ++depth_;
  state_ = object ? State::firstKey : State::firstElement;
  return true;
}

// `bracket` has been consumed; `at` is the offset just after it.
bool JsonScanner::close(unsigned char bracket, std::size_t at) {
  if (bracket != (topIsObject() ? '}' : ']')) return false;
  --depth_;
  valueDone(at);
  return true;
}

void JsonScanner::valueDone(std::size_t at) {
  if (depth_ == 0) {
    end_ = at;
    result_ = Result::complete;
  } else {
    state_ = State::afterValue;
  }
}

bool JsonScanner::startValue(unsigned char c) {
  switch (c) {
    case '"': state_ = State::string; inKey_ = false; return true;
    case '{': return open(true);
    case '[': return open(false);
    case '-': state_ = State::minus; return true;
    case '0': state_ = State::zero; return true;
    case 't': literal_ = "true"; break;
    case 'f': literal_ = "false"; break;
    case 'n': literal_ = "null"; break;
    default:
      if (!base::isDigit(c)) return false;
      state_ = State::integer;
      return true;
  }
  state_ = State::literal;
  count_ = 1;
  return true;
}

JsonScanner::Result JsonScanner::fail() {
  result_ = Result::syntaxFailure;
  return result_;
}

JsonScanner::Result JsonScanner::scan(std::string_view held) {
  if (result_ != Result::needMore) return result_;
  const auto* p = reinterpret_cast<const unsigned char*>(held.data());
  const std::size_t n = held.size();
  std::size_t i = pos_;
  while (i < n && result_ == Result::needMore) {
    unsigned char c = p[i];
    switch (state_) {
      case State::value:
        if (base::isWhiteSpace(c)) { ++i; break; }
        if (!startValue(c)) return fail();
        ++i;
        break;
      case State::firstElement:
        if (base::isWhiteSpace(c)) { ++i; break; }
        ++i;
        if (c == ']') {
          close(c, i);
        } else if (!startValue(c)) {
          return fail();
        }
        break;
      case State::firstKey:
      case State::key:
        if (base::isWhiteSpace(c)) { ++i; break; }
        ++i;
        if (c == '"') {
          state_ = State::string;
          inKey_ = true;
        } else if (!(c == '}' && state_ == State::firstKey && close(c, i))) {
          return fail();
        }
        break;
      case State::colon:
        if (base::isWhiteSpace(c)) { ++i; break; }
        if (c != ':') return fail();
        ++i;
        state_ = State::value;
        break;
      case State::afterValue:
        if (base::isWhiteSpace(c)) { ++i; break; }
        ++i;
        if (c == ',') {
          state_ = topIsObject() ? State::key : State::value;
        } else if (!close(c, i)) {
          return fail();
        }
        break;
      case State::string:
        i = skipPlainStringBytes(held, i);
        if (i == n) break;
        c = p[i];
        ++i;
        if (c == '\\') {
          state_ = State::escape;
        } else if (c != '"') {
          return fail();  // a raw control character
        } else if (inKey_) {
          state_ = State::colon;
        } else {
          valueDone(i);
        }
        break;
      case State::escape:
        switch (c) {
          case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
            state_ = State::string;
            break;
          case 'u':
            state_ = State::hexDigits;
            count_ = 0;
            break;
          default:
            return fail();
        }
        ++i;
        break;
      case State::hexDigits:
        if (!base::isHexDigit(c)) return fail();
        ++i;
        if (++count_ == 4) state_ = State::string;
        break;
      case State::literal:
        if (c != static_cast<unsigned char>(literal_[count_])) return fail();
        ++i;
        if (literal_[++count_] == '\0') valueDone(i);
        break;
      case State::minus:
        if (!base::isDigit(c)) return fail();
        state_ = c == '0' ? State::zero : State::integer;
        ++i;
        break;
      case State::point:
      case State::exponentSign:
        if (!base::isDigit(c)) return fail();
        state_ = state_ == State::point ? State::fraction : State::exponent;
        ++i;
        break;
      case State::exponentMark:
        if (c == '+' || c == '-') {
          state_ = State::exponentSign;
        } else if (base::isDigit(c)) {
          state_ = State::exponent;
        } else {
          return fail();
        }
        ++i;
        break;
      case State::integer:
      case State::fraction:
      case State::exponent:
        while (base::isDigit(c)) {
          if (++i == n) break;
          c = p[i];
        }
        if (i == n) break;
        [[fallthrough]];
      case State::zero:
        // The byte that cannot continue the number is left for what follows it.
        if (c == '.' && (state_ == State::zero || state_ == State::integer)) {
          state_ = State::point;
          ++i;
        } else if ((c == 'e' || c == 'E') && state_ != State::exponent) {
          state_ = State::exponentMark;
          ++i;
        } else {
          valueDone(i);
        }
        break;
    }
  }
  pos_ = i;
  return result_;
}

JsonScanner::Result JsonScanner::finish(std::string_view held) {
  if (scan(held) != Result::needMore) return result_;
  const bool numberCanEnd = state_ == State::zero || state_ == State::integer ||
                            state_ == State::fraction || state_ == State::exponent;
  if (depth_ == 0 && numberCanEnd) {
    end_ = held.size();
    result_ = Result::complete;
    return result_;
  }
  return fail();
}

}  // namespace json
