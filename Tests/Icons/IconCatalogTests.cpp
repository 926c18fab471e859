#include <gtest/gtest.h>
#include "Icons/IconCatalog.hpp"
TEST(IconCatalog, Smoke) { EXPECT_EQ(quillmere::IconCatalog::all().size(), 214u); }
