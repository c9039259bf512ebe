// The candidate lists: item texts, order, distinct routines, address digits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "kernels/Candidates.h"

namespace ostravine {
namespace {

// A template because the entry types of the three lists differ. The texts are copied into strings
// in list order, so the comparison is by content and also catches a changed order.
template <class List>
std::vector<std::string> Texts(const List& list) {
    std::vector<std::string> texts;
    for (const auto& entry : list) texts.push_back(entry.ItemText);
    return texts;
}

// The shipped candidates; a new candidate adds its row here too.
TEST(CandidateLists, ListTheCandidatesInItemOrder) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Texts(ExtendedCandidates), (V{"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RectSub_WAZ_IA32"}));
    EXPECT_EQ(Texts(DoubleCandidates),
              (V{"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RegtSubQMVIA32_2", "RectSub_WAZ_IA32"}));
    EXPECT_EQ(Texts(SingleCandidates), (V{"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RectSub_WAZ_IA32"}));
    // The texts alone would not show a row whose text is paired with another row's routine, so one
    // row of each list is checked by address.
    EXPECT_EQ(ExtendedCandidates[1].Routine, &RegtSubQMVIA32_1_Extended);
    EXPECT_EQ(DoubleCandidates[2].Routine, &RegtSubQMVIA32_2_Double);
    EXPECT_EQ(SingleCandidates[2].Routine, &RectSub_WAZ_IA32_Single);
}

TEST(CandidateLists, EveryCandidateHasItsOwnEntryAddress) {
    // A set keeps equal addresses once. Its size matches the sum of the three lists only if no
    // routine is shared, within a list or between two.
    std::set<const void*> addresses;
    for (const auto& e : ExtendedCandidates) addresses.insert(reinterpret_cast<const void*>(e.Routine));
    for (const auto& e : DoubleCandidates) addresses.insert(reinterpret_cast<const void*>(e.Routine));
    for (const auto& e : SingleCandidates) addresses.insert(reinterpret_cast<const void*>(e.Routine));
    EXPECT_EQ(addresses.size(),
              std::size(ExtendedCandidates) + std::size(DoubleCandidates) + std::size(SingleCandidates));
}

TEST(CandidateLists, AddressDigitIsTheLastUpperCaseHexDigit) {
    for (const auto& e : DoubleCandidates) {
        char text[32];
        // The width of 8 is a minimum, so a longer 64-bit address is printed whole and its last
        // character is still the lowest four bits.
        std::snprintf(text, sizeof text, "%08llX",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(e.Routine)));
        EXPECT_EQ(AddressDigit(e.Routine), text[std::strlen(text) - 1]);
    }
    // Made-up addresses that are never called. They reach digits that real, aligned entries may
    // not have: 0x40123A ends in 10, which is 'A'.
    EXPECT_EQ(AddressDigit(reinterpret_cast<void (*)()>(std::uintptr_t{0x40123A})), 'A');
    EXPECT_EQ(AddressDigit(reinterpret_cast<void (*)()>(std::uintptr_t{0x40123F})), 'F');
    EXPECT_EQ(AddressDigit(reinterpret_cast<void (*)()>(std::uintptr_t{0x401230})), '0');
}

// Holds in any test order only while each test that sets one of these pointers puts it back to
// null.
TEST(CandidateLists, CurrentPointersStartNull) {
    EXPECT_EQ(ExtendedFunction, nullptr);
    EXPECT_EQ(DoubleFunction, nullptr);
    EXPECT_EQ(SingleFunction, nullptr);
}

}  // namespace
}  // namespace ostravine
