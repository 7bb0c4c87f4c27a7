// The file service's system calls on Windows: how open errors count, what a
// directory lists, and the types registered under HKEY_CLASSES_ROOT.

#include <chrono>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "front/file_system.hpp"
#include "front/type_table.hpp"

namespace {

namespace fs = std::filesystem;

class FileSystem : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::temp_directory_path() / ("front-test-" + std::to_string(std::random_device()())));
    fs::create_directories(*root_ / "sub" / "inner");
    std::ofstream(*root_ / "file.txt", std::ios::binary) << "0123456789";
    std::ofstream(*root_ / L"gr\u00FCn.txt", std::ios::binary) << "x";
  }
  static void TearDownTestSuite() {
    fs::remove_all(*root_);
    delete root_;
  }
  static std::string root() {
    std::u8string text = root_->generic_u8string();
    return std::string(text.begin(), text.end());
  }

  static fs::path* root_;
};

fs::path* FileSystem::root_ = nullptr;

TEST_F(FileSystem, OpenErrorsCountAsNotFoundOrOther) {
  // Held by another with no sharing: there, but it does not open.
  HANDLE held = ::CreateFileW((*root_ / "held.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  struct Case {
    const char* fileName;
    front::FileFailure failure;
  } cases[] = {
      {"/missing.txt", front::FileFailure::notFound},
      {"/missing/file.txt", front::FileFailure::notFound},
      {"/file.txt/below", front::FileFailure::notFound},  // runs through a file
      {"/NUL", front::FileFailure::notFound},             // a device, not a file
      {"/held.txt", front::FileFailure::other},           // a sharing violation, not a missing file
      // Wine refuses CON with an invalid handle: an error of the file itself.
      {"/sub/con.html", front::FileFailure::other},
  };
  for (const Case& c : cases) {
    auto opened = front::openFile(root(), c.fileName);
    ASSERT_FALSE(opened) << c.fileName;
    EXPECT_EQ(front::classifyFileError(opened.error()), c.failure) << c.fileName;
  }
  ::CloseHandle(held);
  fs::remove(*root_ / "held.txt");
}

// NTFS reads "name:stream" as a stream of the file "name": its download
// marker (with the addresses it came from), or with "::$DATA" the file under
// another name. Wine makes a file of such a name, which stands in for the
// stream here. None of it is a file of the front end.
TEST_F(FileSystem, NamesWithAColonOpenNothing) {
  const std::wstring marker = (*root_ / "file.txt").wstring() + L":Zone.Identifier";
  HANDLE handle = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  DWORD wrote = 0;
  ::WriteFile(handle, "[ZoneTransfer]\r\nHostUrl=http://intranet/\r\n", 42, &wrote, nullptr);
  ::CloseHandle(handle);
  for (const char* fileName : {"/file.txt:Zone.Identifier", "/file.txt::$DATA", "/sub:x/inner"}) {
    auto opened = front::openFile(root(), fileName);
    ASSERT_FALSE(opened) << fileName;
    EXPECT_EQ(front::classifyFileError(opened.error()), front::FileFailure::notFound) << fileName;
  }
  ::DeleteFileW(marker.c_str());
}

TEST_F(FileSystem, FileAndDirectoryStatusAndReads) {
  auto file = front::openFile(root(), "/file.txt");
  ASSERT_TRUE(file);
  const front::OpenedFile& opened = *file;
  EXPECT_FALSE(opened.info.isDirectory);
  EXPECT_EQ(opened.info.size, 10u);
  auto now = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(static_cast<double>(opened.info.modified.seconds), static_cast<double>(now), 600.0);
  char out[8];
  EXPECT_EQ(front::readAt(opened.file, out, sizeof out, 6), 4u);
  EXPECT_EQ(std::string(out, 4), "6789");

  auto directory = front::openFile(root(), "/sub");
  ASSERT_TRUE(directory);
  EXPECT_TRUE(directory->info.isDirectory);
}

TEST_F(FileSystem, DirectoryListsEveryEntryButDotAndDotDot) {
  auto directory = front::openFile(root(), "/");
  ASSERT_TRUE(directory);
  for (int pass = 0; pass < 2; ++pass) {  // a second listing of one handle starts again
    auto listed = front::readDirectory(directory->file);
    ASSERT_TRUE(listed);
    std::set<std::pair<std::string, bool>> entries;
    for (const auto& entry : *listed)
      entries.insert({entry.name, entry.isDirectory});
    EXPECT_EQ(entries, (std::set<std::pair<std::string, bool>>{
                           {"file.txt", false}, {"gr\xC3\xBCn.txt", false}, {"sub", true}}));
  }
}

// A key written through HKEY_CLASSES_ROOT lands in the user's or the
// machine's classes, whichever the caller may write; both show there.
class RegistryKey {
 public:
  RegistryKey(const wchar_t* extension, const wchar_t* type) : path_(extension) {
    HKEY key;
    if (::RegCreateKeyExW(HKEY_CLASSES_ROOT, path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != 0)
      return;
    if (type)
      ::RegSetValueExW(key, L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(type),
                       static_cast<DWORD>((std::wcslen(type) + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  ~RegistryKey() { ::RegDeleteTreeW(HKEY_CLASSES_ROOT, path_.c_str()); }

 private:
  std::wstring path_;
};

TEST(RegisteredTypes, ExtensionKeysWithAContentTypeString) {
  RegistryKey typed(L".w10typed", L"application/x-w10");
  RegistryKey untyped(L".w10untyped", nullptr);
  RegistryKey text(L".W10Text", L"text/plain");
  std::vector<front::RegisteredType> found = front::registeredTypes();
  auto typeOf = [&](std::string_view extension) -> std::string {
    for (const auto& entry : found)
      if (entry.extension == extension) return entry.type;
    return "(none)";
  };
  EXPECT_EQ(typeOf(".w10typed"), "application/x-w10");
  EXPECT_EQ(typeOf(".w10untyped"), "(none)");
  EXPECT_EQ(typeOf(".W10Text"), "text/plain");

  front::TypeTable table = front::buildTypeTable(found);
  EXPECT_EQ(table.lookup(".w10text"), "text/plain; charset=utf-8");
}

}  // namespace
