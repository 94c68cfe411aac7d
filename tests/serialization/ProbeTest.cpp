/*
 * Links against ostrelProbe and checks that it returns 1.
 */
#include <gtest/gtest.h>
int ostrelProbe();
TEST (Probe, works) { EXPECT_EQ (ostrelProbe(), 1); }
