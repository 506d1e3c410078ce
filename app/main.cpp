// SPDX-License-Identifier: MIT
#include "Startup.h"

// Hands the whole run to Startup::Run and returns its status as the exit code.
int main(int argc, char *argv[])
{
    return Startup::Run(argc, argv);
}
