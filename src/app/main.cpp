#include "app/VeltoApplication.hpp"

int main(int argc, char** argv) { return velto::VeltoApplication::main(argc, argv); }
