// Standard error on a Windows console, and the error texts written there.
// Runs on a console of its own (a terminal under Wine), with a system
// language whose texts hold letters beyond ASCII.

#include <algorithm>
#include <chrono>
#include <string>

#include <asio/error.hpp>

#include <windows.h>

#include <gtest/gtest.h>

#include "http/log_output.hpp"
#include "http/server.hpp"
#include "http/system_error_text.hpp"
#include "http/wide_text_windows.hpp"

namespace {

bool isUtf8(const std::string& text) {
  return ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr,
                               0) > 0;
}

// A console shows bytes in its output code page (437 or 850, say), where
// UTF-8's two bytes for "è" are two other letters.
TEST(Console, ShowsTheTextWrittenToStandardError) {
  HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  ASSERT_NE(screen, INVALID_HANDLE_VALUE) << "runs on a console";
  HANDLE standardError = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_ERROR_HANDLE, screen);
  http::writeStandardError("Acc\xC3\xA8s refus\xC3\xA9 \xE6\x97\xA5\n");
  ::SetStdHandle(STD_ERROR_HANDLE, standardError);

  const std::wstring expected = L"Acc\u00E8s refus\u00E9 \u65E5";
  std::wstring shown(expected.size(), L'\0');
  DWORD read = 0;
  ASSERT_TRUE(::ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()), COORD{0, 0},
                                            &read));
  shown.resize(read);
  EXPECT_TRUE(shown == expected) << http::utf8Of(shown);
  ::CloseHandle(screen);
}

// The retry warning and the fatal line take an error's text the same way:
// the system's, in UTF-8 (Asio's own message() is in the ANSI code page).
TEST(ErrorTexts, AcceptRetryWarningHasTheSystemsTextInUtf8) {
  std::error_code denied(ERROR_ACCESS_DENIED, asio::error::get_system_category());
  std::string text = http::systemErrorText(denied);
  ASSERT_TRUE(isUtf8(text));
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    GTEST_SKIP() << "this system's text is ASCII: " << text;
  std::string warning = http::acceptRetryWarning(denied, std::chrono::milliseconds(5));
  EXPECT_TRUE(isUtf8(warning)) << warning;
  EXPECT_EQ(warning, "http: Accept error: " + text + "; retrying in 5ms");
}

}  // namespace
