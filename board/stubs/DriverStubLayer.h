#pragma once

#include <string>

// The exported driver stub layer: every driver entry under its own name, binding the driver
// library on the first call in this module and forwarding unchanged ever after. Linked once into
// each module that calls the driver as if linked to it (kvx queries, plugins).
namespace driver_stubs {

// Binds the library (the instance already in the process, else a fresh load) and every lookup;
// 0 when all counted rows were found, -1 when the library is missing or a counted row is.
// Binds once per module; later calls answer from that binding.
int RTKVXApi();
// Appends one time-stamped line to the driver's log file; silent when it cannot be written.
void RTKVXApiTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The temporary folder's "KVXApi.log", the driver's own trace log.
std::string ApiLogPath();

} // namespace driver_stubs
