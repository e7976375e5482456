// Starts the modules as the program does, then runs the tests.
#include "dib/dib_module.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    pixmend::startDibModule();
    const int result = RUN_ALL_TESTS();
    pixmend::stopDibModule();
    return result;
}
