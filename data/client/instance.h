#pragma once
// Finding the TCP port of a named SQL Server instance ("host\instance") the
// way SQL Server's own clients do: by asking the SQL Server Browser service
// of the host (UDP 1434).
#include <chrono>
#include <string>

namespace dbclient {

// The instance's TCP port, asked until `deadline` (the request is repeated
// every second, as a datagram may be lost). Raises Error with
// Cause::InstanceNotFound when no answer comes in time, the host refuses
// the request (nothing listens there) or the instance takes no TCP
// connections, and with Cause::ServerUnreachable when the host is unknown.
int lookupInstancePort(const std::string& host, const std::string& instance,
                       std::chrono::steady_clock::time_point deadline, int browserPort = 1434);

}  // namespace dbclient
