// ostrel-fleet's start: options, update.ini, the folders of its records and its last list.
#pragma once

#include <QString>
#include <string>

namespace ostrel {

// $XDG_DATA_HOME/ostrel-update/reports (~/.local/share/... by default).
std::string ReportsFolder();
// $XDG_CONFIG_HOME/ostrel-update/fleet-devices.txt (~/.config/... by default).
std::string RememberedListPath();
// The network of the workstation's first interface that is up, not loopback and has an IPv4
// address, as ScanRangeFor gives it; empty when there is none.
QString GuessScanRange();

// The whole life of the program; returns the process exit status.
int RunFleetApp(int argc, char** argv);

}  // namespace ostrel
