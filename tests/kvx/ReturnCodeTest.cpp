/*
 * Pins the return code table: its size and order, the spelling of each key, some of the texts and
 * numbers it has to refuse. Names are read through return_code_names(), while raw numbers go
 * through from_c, which either yields a code that fmt prints as text or throws kvx_error. The
 * tests share no state and can run in any order.
 */
#include "kvx/ReturnCode.h"
#include "kvx/KvxError.h"

#include <cctype>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace kvx;

TEST(ReturnCodes, TableIsCompleteAndAscending)
{
    const auto& names = return_code_names();
    const auto& valid = valid_return_codes();
    // These stop the test on a mismatch, because the loop indexes both lists with one i.
    ASSERT_EQ(names.size(), 89u);
    ASSERT_EQ(valid.size(), 89u);
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(valid[i]), names[i].value);
        EXPECT_EQ(names[i].names.size(), 2u);
        EXPECT_TRUE(names[i].wide_names.empty());
        // Strictly less also rules out duplicates. From 512 to 628 there are 117 numbers, so 89
        // entries leave 28 gaps.
        if (i > 0) {
            EXPECT_LT(names[i - 1].value, names[i].value);
        }
    }
    EXPECT_EQ(names.front().value, 512);
    EXPECT_EQ(names.back().value, 628);
}

TEST(ReturnCodes, KeysFollowTheRuleWithFourExceptions)
{
    const std::map<std::int32_t, std::string> exceptions{{531, "null_param"},
                                                         {559, "power_down"},
                                                         {587, "max_descriptors_exceeded"},
                                                         {588, "invalid_buffer_burst_length_alignment"}};
    for (const auto& record : return_code_names()) {
        std::string key;
        for (char c : record.names[0]) {
            // "File I/O error" becomes file_io_error: the slash goes and both spaces turn into
            // underscores.
            if (c == ' ' || c == '-')
                key += '_';
            else if (c != '/')
                key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        const auto special = exceptions.find(record.value);
        EXPECT_EQ(record.names[1], special == exceptions.end() ? key : special->second) << record.value;
    }
}

TEST(ReturnCodes, SelectedTexts)
{
    const std::pair<std::int32_t, const char*> cases[] = {
        {512, "Success"},
        {513, "Failed"},
        {517, "DMA channel type_error"},
        {559, "Powerdown"},
        {561, "Not support this channel"},
        {574, "Invalid data"},
        {575, "Do nothing"},
        {593, "File I/O error"},
        {603, "Error1"},
        {617, "Busy"},
        {619, "On-FPGA FFT Option Missing"},
        {626, "Invalid firmware for KV151"},
        {628, "Galvo error"},
    };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(fmt::format("{}", from_c<return_code_t>(code)), text);
}

TEST(ReturnCodes, GapsAreRefused)
{
    // 511 and 629 lie just outside the table's ends, 0 and -1 far off, the rest inside it.
    for (std::int32_t code : {511, 523, 530, 532, 540, 542, 627, 629, 0, -1}) {
        try {
            from_c<return_code_t>(code);
            ADD_FAILURE() << code;
        } catch (const kvx_error& e) {
            EXPECT_EQ(e.code(), 574);
            EXPECT_EQ(
                std::string(e.what()),
                fmt::format("[from_c] Error: invalid return code {} (unknown) failed with error Invalid data",
                            code));
        }
        std::ostringstream os;
        // The cast gets past from_c, so the stream operator meets a number without a name: it must
        // set the fail state and write nothing.
        os << static_cast<return_code_t>(code);
        EXPECT_TRUE(os.fail());
        EXPECT_EQ(os.str(), "");
    }
}
