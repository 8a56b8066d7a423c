// Invalid samplers: every such slot stops the process with its reason on
// standard error and nothing else, whatever the family's arguments.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host.h"

namespace {

// Runs a table of slots that must end the process, once for each build this processor can run. The
// test looks each case up in the table its flag names, calls it in a child process, and matches
// the child's exit code and standard error against the reason. One image and one coordinate serve
// all the cases, because the call must end before any result counts.
struct DeathCase {
    bool transposed;
    int slot;
    const char* reason;
};

const DeathCase kCases[] = {
    // transposed: the edge cases of the slot rules
    {true, 512 + 3, "clamp_repeat_must_use_normalized_coords"},
    {true, 512 + 4, "clamp_mirrored_repeat_must_use_normalized_coords"},
    {true, 256 + 8, "integer_coords_may_not_use_normalized_coords"},
    {true, 256 + 11, "integer_coords_may_not_use_clamp_repeat"},
    {true, 256 + 12, "integer_coords_may_not_use_clamp_mirrored_repeat"},
    {true, 256 + 16, "integer_coords_must_use_nearest_filter_mode"},
    {true, 3076 + 19, "read_imagei_and_read_imageu_must_use_nearest_filter_mode"},
    {true, 3588 + 20, "clamp_mirrored_repeat_must_use_normalized_coords"},
    {true, 4100 + 20, "clamp_mirrored_repeat_must_use_normalized_coords"},
    {true, 3076 + 20, "read_imagei_and_read_imageu_must_use_nearest_filter_mode"},
    {true, 5638 + 20, "read_imagei_and_read_imageu_must_use_nearest_filter_mode"},
    {true, 512 + 64, "linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {true, 0 + 127, "linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {true, 2048 + 90, "linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {true, 512 + 128, "anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {true, 5897 + 255, "unknown_mip_mode"},
    {true, 512 + 32, "anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {true, 512 + 47, "anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {true, 1280 + 48, "unknown_filter_mode"},
    {true, 512 + 5, "unknown_address_mode"},
    {true, 512 + 6, "unknown_address_mode"},
    {true, 512 + 7, "unknown_address_mode"},
    {true, 512 + 13, "unknown_address_mode"},
    {true, 512 + 14, "unknown_address_mode"},
    {true, 256 + 15, "unknown_address_mode"},
    // interleaved: the eight reasons they hold
    {false, 0 + 3, "clamp_repeat_must_use_normalized_coords"},
    {false, 770 + 20, "clamp_mirrored_repeat_must_use_normalized_coords"},
    {false, 513 + 100, "linear_mip_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {false, 256 + 150, "anisotropic_mip_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {false, 0 + 192, "unknown_mip_mode"},
    {false, 770 + 40, "anisotropic_filtering_is_not_a_feature_of_OpenCL_1_0"},
    {false, 256 + 63, "unknown_filter_mode"},
    {false, 513 + 15, "unknown_address_mode"},
};

class IllegalSampler : public ::testing::TestWithParam<Build> {};

TEST_P(IllegalSampler, StopsWithItsReasonAndNothingElse) {
    // The "fast" style forks the child right at the call. The "threadsafe" style would start the
    // test program again for each case and run the test up to that point.
    GTEST_FLAG_SET(death_test_style, "fast");
    Build b = GetParam();
    if (!cpu_has(b)) GTEST_SKIP() << "no " << build_name(b) << " on this processor";
    Image img(4, 4);
    for (const DeathCase& c : kCases) {
        SCOPED_TRACE(std::to_string(c.slot));
        MorvelSlot fn = slot(b, c.transposed, c.slot);
        // A null slot ends the test here, before the child could call through it.
        ASSERT_NE(fn, nullptr);
        // The anchors at both ends make any further output fail the match. The reasons hold only
        // letters, digits and underscores, so none needs escaping in the pattern.
        std::string pattern = std::string("^") + c.reason + "\n$";
        // The child must exit by itself with EXIT_FAILURE; being killed by a signal does not
        // match. A failed case does not keep the later ones from running.
        EXPECT_EXIT(call_read1(b, fn, &img.desc, Vec4::of(1.5f, 1.5f, 0, 0)), ::testing::ExitedWithCode(EXIT_FAILURE),
                    pattern);
    }
}

INSTANTIATE_TEST_SUITE_P(AllBuilds, IllegalSampler, ::testing::ValuesIn(kBuilds), BuildParamName());

}  // namespace
