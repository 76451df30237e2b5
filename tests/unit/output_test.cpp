/*
 * Runs a table of texts through Output::excerpt and compares the results byte for byte, from an
 * empty text to one 10 MiB over the limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "Output.h"

// Reports carry text from peers only as an excerpt: bounded, with control
// bytes made visible.

namespace {

struct ExcerptCase {
  const char* name;
  std::string text;
  std::string excerpt;
};

class Excerpt : public testing::TestWithParam<ExcerptCase> {};

TEST_P(Excerpt, BoundsAndEscapes) { EXPECT_EQ(GetParam().excerpt, Output::excerpt(GetParam().text)); }

const std::string kLimit(Output::kExcerptBytes, 'a');

// The control byte case passes its length, 10, because a string built from the bare literal would
// end at the embedded zero byte. The limit is inclusive, and the size in the suffix is that of the
// whole text, not of the part cut off.
INSTANTIATE_TEST_SUITE_P(
    Cases, Excerpt,
    testing::Values(
        ExcerptCase{"PlainTextStands", "uan:PongActor:p1:1 |hi there", "uan:PongActor:p1:1 |hi there"},
        ExcerptCase{"ControlBytesEscaped", std::string("a\nb\x1b[2J\0c\x7f", 10),
                    "a\\x0ab\\x1b[2J\\x00c\\x7f"},
        ExcerptCase{"AtTheLimitNotCut", kLimit, kLimit},
        ExcerptCase{"LongerCutWithItsSize", kLimit + std::string(10 << 20, 'b'),
                    kLimit + "... (" + std::to_string(Output::kExcerptBytes + (10 << 20)) + " bytes)"},
        ExcerptCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<ExcerptCase>& info) { return std::string(info.param.name); });

}  // namespace
