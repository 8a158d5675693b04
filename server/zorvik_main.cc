// The database server: runs in the foreground until SIGTERM or SIGINT.
//   zorvik [--config FILE]
#include "server/ntserv_module.h"

int main(int argc, char** argv) { return ZorvikCore::ZorvikServer::RunServerProgram(argc, argv); }
