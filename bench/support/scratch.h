#pragma once
// What the benchmarks share: a scratch folder for their databases, removed at
// the end of the run, and the check of a plain ODBC call.
#include <sql.h>

#include <filesystem>

namespace bench {

// A folder of its own under `root` (made on first use for each name and
// root, removed with the program). The name says which benchmark made it.
const std::filesystem::path& scratchFolder(const char* name,
                                           const std::filesystem::path& root = std::filesystem::temp_directory_path());

// /dev/shm where there is one (the database files stay in memory, so the disk
// does not take part), the temporary folder otherwise.
std::filesystem::path memoryRoot();

// Throws std::runtime_error with `what` and the first diagnostic record
// unless the call succeeded (SQL_NO_DATA counts as success).
void checkOdbc(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE h, const char* what);

}  // namespace bench
