// ostrel-update-cli: identifies, inspects, updates and finds devices without a window.
#include "cli/cli_app.h"

int main(int argc, char** argv) { return ostrel::cli::RunCli(argc, argv); }
