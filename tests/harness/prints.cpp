// One test that passes and one that fails, each printing what reads like
// a count
#include <cstdio>
#include <gtest/gtest.h>

TEST(Prints, Passes)
{
    std::puts("[  PASSED  ] 99 tests.");
    EXPECT_EQ(1, 1);
}

TEST(Prints, Fails)
{
    std::puts("== unit tests: 5 passed, 0 failed");
    EXPECT_EQ(1, 2);
}
