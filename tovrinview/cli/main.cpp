#include "Tovrin.h"

int main(int argc, char **argv) { return tvcli::runTovrin(argc, argv); }
