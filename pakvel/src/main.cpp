#include "pakvel.h"

int main(int argc, char *argv[])
{
    return run_pakvel(argc, argv);
}
END_OF_MAIN()
