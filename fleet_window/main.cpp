// ostrel-fleet: the fleet window, which finds, chooses and updates many devices at once.
#include "fleet_window/fleet_app.h"

int main(int argc, char** argv) { return ostrel::RunFleetApp(argc, argv); }
