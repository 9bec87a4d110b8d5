#pragma once
// How a long fetch tells the program how far it is, and how the program stops
// it. The client knows nothing of windows: the program installs a hook (for
// instance to show a count and a 取消 button) and removes it when the work is
// over. User-interface thread only.
#include <functional>

#include "data/client/error.h"

namespace dbclient {

// Called between blocks of rows of every fetch with the number of rows read
// since the last call; answers true to have the fetch stopped.
using FetchProgress = std::function<bool(long long moreRows)>;

// Installs `hook` (an empty one: none) and returns the one it replaces.
FetchProgress setFetchProgress(FetchProgress hook);
const FetchProgress& fetchProgress();

// Raised by a fetch that the hook stopped, after the driver was told to cancel
// the statement (so the server ends it).
class Cancelled : public Error {
 public:
  Cancelled() : Error("Operation canceled", 0, "HY008") {}
};

}  // namespace dbclient
