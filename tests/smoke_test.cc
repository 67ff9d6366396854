/*
 * Checks that base::quote wraps a plain one-letter text in double quotes.
 */
#include <gtest/gtest.h>

#include "base/text.h"

TEST(TextTest, Placeholder) { EXPECT_EQ(base::quote("a"), "\"a\""); }
