#include <gtest/gtest.h>

#include "TavlinDecoder.h"

TEST(Interface, FnReturns42) { EXPECT_EQ(fnTavlinDecoder(), 42); }
