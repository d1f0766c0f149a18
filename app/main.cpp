/*
 * Hands the command line to runZavik, whose result becomes the exit status.
 */
#include "app/Startup.h"

int main(int argc, char **argv)
{
    return runZavik(argc, argv);
}
