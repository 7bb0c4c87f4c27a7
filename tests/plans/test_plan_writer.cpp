#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plans/plan_writer.hpp"

namespace {

// Records every write; can fail or fall short at one write.
class RecordingSink final : public plans::ByteSink {
 public:
  plans::ByteCount write(std::string_view bytes) override {
    sizes.push_back(bytes.size());
    std::size_t index = sizes.size();
    if (failAt == index) return {0, std::make_error_code(std::errc::no_space_on_device)};
    std::size_t accepted = shortAt == index ? bytes.size() / 2 : bytes.size();
    received.append(bytes.substr(0, accepted));
    return {accepted, {}};
  }

  std::vector<std::size_t> sizes;
  std::string received;
  std::size_t failAt = 0;  // 1-based; 0 never
  std::size_t shortAt = 0;
};

std::string joined(const plans::LineList& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

plans::PlanText planOf(const plans::LineList& lines) {
  plans::PlanText text;
  for (const std::string& line : lines) text.addLine(line);
  return text;
}

TEST(WritePlanText, WritesFullBuffersThenTheRest) {
  const plans::LineList fiveHeaders = {"breakfast", "morning", "lunch", "afternoon", "dinner"};
  struct Case {
    const char* name;
    plans::LineList lines;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {"nothing", {}, {}},
      {"five headers", fiveHeaders, {41}},
      {"exactly one buffer", {std::string(4095, 'a')}, {4096}},
      {"one byte over", {std::string(4096, 'a')}, {4096, 1}},
      {"long line through the buffer", {std::string(10000, 'a')}, {4096, 4096, 1809}},
      {"line split across writes", {std::string(3000, 'a'), std::string(3000, 'b')}, {4096, 1906}},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    EXPECT_FALSE(plans::writePlanText(sink, planOf(c.lines))) << c.name;
    EXPECT_EQ(sink.sizes, c.sizes) << c.name;
    EXPECT_EQ(sink.received, joined(c.lines)) << c.name;
  }
}

TEST(WritePlanText, StopsAtTheFirstFailedOrShortWrite) {
  const plans::LineList lines = {std::string(5000, 'a'), std::string(5000, 'b')};
  struct Case {
    const char* name;
    std::size_t failAt;
    std::size_t shortAt;
    std::size_t writes;
    std::size_t receivedBytes;
    std::errc failure;
  } cases[] = {
      {"error on first", 1, 0, 1, 0, std::errc::no_space_on_device},
      {"error on second", 2, 0, 2, 4096, std::errc::no_space_on_device},
      {"short first", 0, 1, 1, 2048, std::errc::io_error},
      {"short flush", 0, 3, 3, 4096 * 2 + 905, std::errc::io_error},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    sink.failAt = c.failAt;
    sink.shortAt = c.shortAt;
    EXPECT_EQ(plans::writePlanText(sink, planOf(lines)), c.failure) << c.name;
    EXPECT_EQ(sink.sizes.size(), c.writes) << c.name;
    EXPECT_EQ(sink.received.size(), c.receivedBytes) << c.name;
  }
}

}  // namespace
