// The reply encoding: a JSON array of strings on one line, safe to embed
// in HTML and always well-formed UTF-8 whatever the strings held.

#include <array>
#include <bit>
#include <limits>
#include <string>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/utf8.hpp"
#include "json/json_encode.hpp"

namespace json {

namespace {

// Bytes copied as they are: printable ASCII apart from the escaped ones.
constexpr std::array<bool, 256> plainBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return plain;
}();

bool isPlain(unsigned char c) { return plainBytes[c]; }

// How many bytes from the start of `text` are plain. Sixteen at a time where
// the processor has SSE2 (every x86-64 has), since plain runs are the bulk.
std::size_t plainRunLength(std::string_view text) {
  std::size_t i = 0;
#ifdef __SSE2__
  // The positions of the bytes that are not plain among the 16 from `at`.
  auto escapedIn = [&text](std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    // As signed bytes, everything below 0x20 and everything from 0x80 on is less than 0x20.
    __m128i escaped = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
    for (char c : {'"', '\\', '<', '>', '&'}) escaped = _mm_or_si128(escaped, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)));
    return static_cast<unsigned>(_mm_movemask_epi8(escaped));
  };
  if (text.size() >= 16) {
    for (; i + 16 <= text.size(); i += 16)
      if (unsigned mask = escapedIn(i); mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    // The tail as the last 16 bytes, less those looked at already.
    if (i == text.size()) return i;
    const std::size_t last = text.size() - 16;
    const unsigned mask = escapedIn(last) >> (i - last);
    return mask != 0 ? i + static_cast<std::size_t>(std::countr_zero(mask)) : text.size();
  }
#endif
  while (i < text.size() && isPlain(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// One step of escaping: a run of plain bytes, copied as they are, or the
// escape of one character.
struct EscapeStep {
  std::string_view copied;  // bytes of the text itself
  std::array<char, 6> escape{};
  std::size_t escapeSize = 0;
  std::size_t advance = 0;  // bytes of the text the step covers
  bool plainRun = false;    // may be cut anywhere

  std::string_view bytes() const { return escapeSize > 0 ? std::string_view(escape.data(), escapeSize) : copied; }
};

EscapeStep escapedAscii(unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  EscapeStep step;
  step.advance = 1;
  auto set = [&step](std::string_view text) {
    text.copy(step.escape.data(), text.size());
    step.escapeSize = text.size();
  };
  switch (c) {
    case '"': set("\\\""); break;
    case '\\': set("\\\\"); break;
    case '\n': set("\\n"); break;
    case '\r': set("\\r"); break;
    case '\t': set("\\t"); break;
    default:
      set("\\u00");
      step.escape[4] = hex[c >> 4];
      step.escape[5] = hex[c & 0xF];
      step.escapeSize = 6;
  }
  return step;
}

// The step at `i`, which is before the end of `text`.
EscapeStep escapeStep(std::string_view text, std::size_t i) {
  EscapeStep step;
  const std::size_t run = plainRunLength(text.substr(i));
  if (run > 0) {
    step.copied = text.substr(i, run);
    step.advance = run;
    step.plainRun = true;
    return step;
  }
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return escapedAscii(c);
  const std::size_t length = base::wellFormedLength(text.substr(i));
  step.advance = length == 0 ? 1 : length;
  const std::string_view sequence = text.substr(i, length);
  if (length == 0) {
    std::string_view("\\ufffd").copy(step.escape.data(), 6);
    step.escapeSize = 6;
  } else if (sequence == "\u2028" || sequence == "\u2029") {
    std::string_view(sequence == "\u2028" ? "\\u2028" : "\\u2029").copy(step.escape.data(), 6);
    step.escapeSize = 6;
  } else {
    step.copied = sequence;
  }
  return step;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const EscapeStep step = escapeStep(text, i);
    out += step.bytes();
    i += step.advance;
  }
  out += '"';
}

std::string encodeLineList(const std::vector<std::string>& lines) {
  std::size_t size = 3;
  for (const auto& line : lines) size += line.size() + 3;
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (k != 0) out += ',';
    appendJsonString(out, lines[k]);
  }
  out += "]\n";
  return out;
}

std::size_t LineListEncoder::size() const {
  if (!size_) {
    LineListEncoder counter(lines_);
    std::size_t size = 0;
    while (!counter.done()) size += counter.step(nullptr, std::numeric_limits<std::size_t>::max());
    size_ = size;
  }
  return *size_;
}

void LineListEncoder::next(std::string& out, std::size_t room) {
  std::size_t made = 0;
  // At least one step, however little the room, so that every call goes on.
  do {
    made += step(&out, room - made);
  } while (!done() && made < room && room - made >= longestEscape);
}

// Makes (or with no `out`, counts) the next piece of the reply, at most
// `room` bytes unless a single escape or bracket needs more.
std::size_t LineListEncoder::step(std::string* out, std::size_t room) {
  auto emit = [out](std::string_view bytes) {
    if (out) *out += bytes;
    return bytes.size();
  };
  switch (phase_) {
    case Phase::start:
      phase_ = lines_.empty() ? Phase::end : Phase::line;
      lineEnd_ = lines_.find('\n');
      return emit(lines_.empty() ? "[" : "[\"");
    case Phase::line: {
      if (at_ == lineEnd_) {
        ++at_;
        if (at_ == lines_.size()) {
          phase_ = Phase::end;
          return emit("\"");
        }
        lineEnd_ = lines_.find('\n', at_);
        return emit("\",\"");
      }
      const std::string_view line = lines_.substr(0, lineEnd_);
      EscapeStep piece = escapeStep(line, at_);
      if (piece.plainRun && piece.copied.size() > room && room > 0) {
        piece.copied = piece.copied.substr(0, room);
        piece.advance = room;
      }
      at_ += piece.advance;
      return emit(piece.bytes());
    }
    case Phase::end:
      phase_ = Phase::finished;
      return emit("]\n");
    case Phase::finished:
      break;
  }
  return 0;
}

}  // namespace json
