#pragma once
// Putting a save's new file in the plan's place on Windows, one attempt at a
// time. By handle with POSIX semantics where the system and the volume have
// them (Windows 10 1809 and later, NTFS): the plan is replaced even while
// readers that share deletion hold it, and they go on reading the old text.
// Elsewhere (older systems, other volumes, Wine) by handle the classic way,
// which any open handle on the plan refuses.

#include <string>

#include <windows.h>

namespace plans {

enum class ReplaceWay { posix, classic };

enum class ReplaceStep {
  replaced,
  tryClassic,     // no POSIX replace here: the classic way next
  tryAgainLater,  // a handle on the plan keeps it in place for now
  failed,
};

// What an attempt that ended with `error` (0 for none) leads to.
ReplaceStep stepAfter(ReplaceWay way, DWORD error);

// Gives `file`, open with DELETE access, the name `planPath`, replacing the
// plan there: `replaced`, `tryAgainLater` or `failed` (GetLastError() says
// why). Waiting and what to do once waiting is given up are the caller's.
ReplaceStep replacePlan(HANDLE file, const std::wstring& planPath);

// Whether every handle open on the plan lets it be deleted, as loads do,
// which hold it only while they read. A handle that does not may be another
// program's, held for as long as that program likes.
bool everyHolderSharesDeletion(const std::wstring& planPath);

}  // namespace plans
