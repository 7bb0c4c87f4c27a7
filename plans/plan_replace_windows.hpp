#pragma once
// Putting a save's new file in the plan's place on Windows, one attempt at a
// time. By handle with POSIX semantics where the system and the volume have
// them (Windows 10 1809 and later, NTFS): the plan is replaced even while
// readers that share deletion hold it, and they go on reading the old text.
// Elsewhere (older systems, other volumes, Wine) by handle the classic way,
// which any open handle on the plan refuses.

#include <chrono>
#include <optional>
#include <string>

#include <windows.h>

#include "plans/backoff.hpp"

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
// why). The waiting is the caller's, by ReplaceWait.
ReplaceStep replacePlan(HANDLE file, const std::wstring& planPath);

// Whether every handle open on the plan lets it be deleted, as loads do,
// which hold it only while they read. A handle that does not may be another
// program's, held for as long as that program likes.
bool everyHolderSharesDeletion(const std::wstring& planPath);

// How long a save tries again to replace a plan that handles keep in place.
// Loads hold the plan only while they read: about 0.65 s for any handle, then,
// where loads alone hold it (they refuse only a classic replace), about 5.65 s
// more, since a text written in place could reach a load in part; still well
// within the ten seconds that the next save of the plan waits for this one.
// Once it is given up, the text goes in place where the handles allow it.
class ReplaceWait {
 public:
  // After a refused replace: the pause before the next try, or nothing when
  // the wait is given up. `loadsAloneHold` is asked once, when the short
  // wait is spent.
  template <typename Probe>
  std::optional<std::chrono::milliseconds> afterRefusal(Probe loadsAloneHold) {
    if (std::optional<std::chrono::milliseconds> pause = pauses_.next()) return pause;
    if (probed_) return std::nullopt;
    probed_ = true;
    if (!loadsAloneHold()) return std::nullopt;
    pauses_ = Backoff(35);
    return pauses_.next();
  }

 private:
  Backoff pauses_ = shortBackoff();
  bool probed_ = false;
};

}  // namespace plans
