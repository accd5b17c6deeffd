/*
 * Hands the process arguments to ShareProgram and returns its exit status.
 */
#include "share/ShareProgram.hpp"

int main(int argc, char** argv) { return velto::ShareProgram::main(argc, argv); }
