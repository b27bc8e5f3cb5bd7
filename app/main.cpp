// ostrel-update: the operator's firmware update program.
#include "app/update_app.h"

int main(int argc, char** argv) { return ostrel::CUpdateApp().Run(argc, argv); }
