// Runs the tests, then the modules' clean-up as the program does.
#include "dib/dib_module.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    pixmend::stopDibModule();
    return result;
}
