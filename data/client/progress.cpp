/*
 * Stores one process-wide fetch progress hook; installing a new one hands back the hook it
 * replaces.
 */
#include "data/client/progress.h"

#include <utility>

namespace dbclient {
namespace {

FetchProgress gHook;

}  // namespace

FetchProgress setFetchProgress(FetchProgress hook) { return std::exchange(gHook, std::move(hook)); }

const FetchProgress& fetchProgress() { return gHook; }

}  // namespace dbclient
