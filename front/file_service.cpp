#include "front/file_service.hpp"

#include <charconv>
#include <memory>
#include <optional>
#include <string_view>

#include "base/blocking_work.hpp"
#include "front/byte_ranges.hpp"
#include "front/conditional.hpp"
#include "front/file_system.hpp"
#include "front/listing.hpp"
#include "front/multipart.hpp"
#include "front/request_to_file.hpp"
#include "front/sniff.hpp"
#include "front/type_table.hpp"
#include "http/http_date.hpp"
#include "http/log_line.hpp"
#include "http/system_error_text.hpp"

namespace front {
namespace {

bool isHead(const http::Request& request) { return request.method == "HEAD"; }

void redirectTo(http::ResponseWriter& writer, const http::Request& request, std::string_view target) {
  writer.setHeader("Location", redirectLocation(target, request.rawQuery));
  writer.writeHeader(301);
}

http::Answer answerFor(FileFailure failure) {
  switch (failure) {
    case FileFailure::notFound: return http::Answer::notFound;
    case FileFailure::denied: return http::Answer::forbidden;
    case FileFailure::other: break;
  }
  return http::Answer::internalError;
}

void setLastModified(http::ResponseWriter& writer, ModTime modified) {
  if (!isUnset(modified)) writer.setHeader("Last-Modified", http::httpDateText(modified.seconds).view());
}

void sendNotModified(http::ResponseWriter& writer) {
  writer.removeHeader("Content-Type");
  writer.removeHeader("Content-Length");
  writer.writeHeader(304);
}

// The table's type for the extension, else what the first bytes look like.
std::string_view contentTypeOf(const OpenedFile& file, std::string_view extension) {
  std::string_view type = typeTable().lookup(extension);
  if (!type.empty()) return type;
  char head[sniffLength];
  std::size_t got = readAt(file.file, head, sizeof head, 0);
  return sniffContentType(std::string_view(head, got));
}

RangeRequest rangeRequestOf(const http::Request& request, const ConditionalHeaders& conditions,
                            const FileInfo& info) {
  std::optional<std::string_view> range = request.header("Range");
  if (!range || range->empty() || !rangeStands(request.method, conditions, info.modified))
    return {RangeVerdict::wholeFile, {}};
  return parseRangeHeader(*range, info.size);
}

void setBodyHeaders(http::ResponseWriter& writer, std::uint64_t length) {
  writer.setHeader("Accept-Ranges", "bytes");
  char digits[20];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, length);
  writer.setHeader("Content-Length", std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

asio::awaitable<void> sendBytes(http::ResponseWriter& writer, const http::Request& request,
                                const OpenedFile& file, ByteRange range) {
  if (isHead(request) || range.length == 0) co_return;
  co_await writer.sendFile(file.file.native(), range.start, range.length);
}

asio::awaitable<void> sendMultipart(http::ResponseWriter& writer, const http::Request& request,
                                    const OpenedFile& file, const std::vector<ByteRange>& ranges,
                                    std::string_view partType) {
  MultipartBody body(newBoundary(), ranges, file.info.size, partType);
  writer.setHeader("Content-Type", body.contentType());
  setBodyHeaders(writer, body.length());
  writer.writeHeader(206);
  if (isHead(request)) co_return;
  MultipartBody::ReadAt read = [&file](char* out, std::size_t length, std::uint64_t offset) {
    return readAt(file.file, out, length, offset);
  };
  http::BodySource source = [&body, &read](std::string& out) { return body.appendNext(out, read); };
  co_await writer.writeFrom(source);
}

// One opened file, after its conditions: whole, one range or several.
asio::awaitable<void> serveFile(http::ResponseWriter& writer, const http::Request& request,
                                const OpenedFile& file, std::string_view extension) {
  const FileInfo& info = file.info;
  setLastModified(writer, info.modified);
  ConditionalHeaders conditions = conditionalHeadersOf(request);
  switch (evaluatePreconditions(request.method, conditions, info.modified)) {
    case Precondition::notModified:
      sendNotModified(writer);
      co_return;
    case Precondition::failed:
      writer.writeHeader(412);
      co_return;
    case Precondition::proceed:
      break;
  }

  std::string_view type = contentTypeOf(file, extension);
  writer.setHeader("Content-Type", type);

  RangeRequest ranges = rangeRequestOf(request, conditions, info);
  switch (ranges.verdict) {
    case RangeVerdict::invalid:
      co_await writer.answer(http::Answer::invalidRange);
      co_return;
    case RangeVerdict::noOverlap:
      writer.setHeader("Content-Range", "bytes */" + std::to_string(info.size));
      co_await writer.answer(http::Answer::rangeNotOverlapping);
      co_return;
    case RangeVerdict::wholeFile:
      setBodyHeaders(writer, info.size);
      writer.writeHeader(200);
      co_await sendBytes(writer, request, file, {0, info.size});
      co_return;
    case RangeVerdict::ranges:
      break;
  }
  if (ranges.ranges.size() > 1) {
    co_await sendMultipart(writer, request, file, ranges.ranges, type);
    co_return;
  }
  ByteRange range = ranges.ranges.front();
  std::string contentRange;
  appendContentRange(contentRange, range, info.size);
  writer.setHeader("Content-Range", contentRange);
  setBodyHeaders(writer, range.length);
  writer.writeHeader(206);
  co_await sendBytes(writer, request, file, range);
}

asio::awaitable<void> serveListing(http::ResponseWriter& writer, const http::Request& request,
                                   const OpenedFile& directory) {
  if (listingNotModified(request.method, conditionalHeadersOf(request), directory.info.modified)) {
    sendNotModified(writer);
    co_return;
  }
  setLastModified(writer, directory.info.modified);
  // Its reads grow with the directory: on the disk workers, where a large
  // one holds up no other connection (base/blocking_work.hpp).
  using Entries = base::Result<std::vector<DirectoryEntry>>;
  Entries entries = co_await base::blockingJob(
      base::diskWork(), [&directory] { return base::JobRun<Entries>::finished(readDirectory(directory.file)); });
  if (!entries) {
    http::logLine("http: error reading directory: readdirent: " + http::systemErrorText(entries.error()));
    co_await writer.answer(http::Answer::directoryUnreadable);
    co_return;
  }
  std::string html = listingHtml(std::move(*entries));
  writer.setHeader("Content-Type", "text/html; charset=utf-8");
  writer.writeHeader(200);
  // No length of its own: the server frames it like any other written body.
  co_await writer.write(html);
}

// The index page of the directory `fileName`, when it is a file that opens.
std::optional<OpenedFile> indexPageOf(std::string_view root, const std::string& fileName) {
  base::Result<OpenedFile> page = openFile(root, indexFileNameOf(fileName));
  if (!page || page->info.isDirectory) return std::nullopt;
  return std::move(*page);
}

asio::awaitable<void> serveRequest(std::shared_ptr<const std::string> root, http::ResponseWriter& writer,
                                   http::Request& request) {
  const std::string& requestPath = request.path;
  if (std::optional<std::string> target = indexPageRedirect(requestPath)) {
    redirectTo(writer, request, *target);
    co_return;
  }
  std::string fileName = fileNameOf(requestPath);
  if (fileName.find('\\') != std::string::npos) {
    co_await writer.answer(http::Answer::internalError);
    co_return;
  }

  // A directory asked for with its "/" is served by its index page when it
  // has a usable one. The page is opened first, so that the directory itself
  // is opened only to be listed; the page is kept for when the directory
  // was not known to open but has opened after all.
  std::optional<OpenedFile> page;
  if (requestPath.ends_with('/')) page = indexPageOf(*root, fileName);
  if (page && directoryOpens(*root, fileName)) {
    co_await serveFile(writer, request, *page, extensionOf("index.html"));
    co_return;
  }
  // Opened on the loop, as the index page above: a few microseconds from the
  // caches, against some 60 for a hand-off (base/blocking_work.hpp).
  base::Result<OpenedFile> opened = openFile(*root, fileName);
  if (!opened) {
    co_await writer.answer(answerFor(classifyFileError(opened.error())));
    co_return;
  }
  OpenedFile& file = *opened;
  if (std::optional<std::string> target = trailingSlashRedirect(requestPath, file.info.isDirectory)) {
    redirectTo(writer, request, *target);
    co_return;
  }

  if (file.info.isDirectory && page)
    co_await serveFile(writer, request, *page, extensionOf("index.html"));
  else if (file.info.isDirectory)
    co_await serveListing(writer, request, file);
  else
    co_await serveFile(writer, request, file, extensionOf(lastElement(fileName)));
}

}  // namespace

http::Handler fileService(std::string root) {
  auto shared = std::make_shared<const std::string>(std::move(root));
  return [shared](http::ResponseWriter& writer, http::Request& request) {
    return serveRequest(shared, writer, request);
  };
}

}  // namespace front
