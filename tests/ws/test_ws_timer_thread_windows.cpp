// A control frame's reply races a timer, and on Windows Asio waits for timers
// on a helper thread of the io_context. That thread has to end before the
// io_context's memory is freed. Until every source file made Asio pick the same
// kind of thread, the io_context's end did not wait for it: a thread leaked per
// server, and it wrote into the freed io_context, crashing later tests.

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ws_client.hpp"
#include "tests/ws/ws_test_sessions.hpp"

// After Asio's headers, which need <winsock2.h> before <windows.h>.
#include <windows.h>
#include <tlhelp32.h>

namespace {

using testing_support::clientFrame;
using testing_support::closePayload;
using testing_support::RawClient;

int threadsOfThisProcess() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  int count = 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
  ::CloseHandle(snapshot);
  return count;
}

// A server that answers a ping and a close, each with a timer, then ends.
void pingAndCloseOneServer() {
  ws_test::SessionServer server(&ws_test::echoNames);
  RawClient client(server.port());
  client.send(clientFrame(0x89, "p") + clientFrame(0x88, closePayload(1000)));
  EXPECT_EQ(client.readUntilClose(), "\x8A\x01p\x88\x02\x03\xE8");
  ASSERT_TRUE(server.ended());
}

TEST(WsTimerThread, EndsWithItsIoContext) {
  pingAndCloseOneServer();  // any thread the system keeps for later is started
  int before = threadsOfThisProcess();
  for (int i = 0; i < 3; ++i) pingAndCloseOneServer();
  EXPECT_EQ(threadsOfThisProcess(), before);
}

}  // namespace
