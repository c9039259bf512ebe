// Candidate files loaded again from the window: what each file gave, what
// the notice line says of it, and a reload that reads a changed file.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TemporaryFolder.h"
#include "kernels/CandidateFiles.h"
#include "kernels/Precision.h"
#include "workbench/CandidateLoading.h"

using namespace ostravine;

namespace {

// Every name gets the same body, which subtracts the real and imaginary doubles of Y from X,
// whatever precision its suffix says. That is enough here, as the tests count the routines and
// look them up by name but do not call them.
std::string Routines(const std::vector<std::string>& names) {
    std::string text = "#include <ostravine/Candidate.h>\n    .intel_syntax noprefix\n";
    for (const std::string& name : names) {
        text += "KERNEL_ENTRY(" + name + ")\nfld QWORD PTR [ARG_X]\nfsub QWORD PTR [ARG_Y]\nfstp QWORD PTR [ARG_Z]\n" +
                "fld QWORD PTR [ARG_X + COMPLEX_DOUBLE_IM]\nfsub QWORD PTR [ARG_Y + COMPLEX_DOUBLE_IM]\n" +
                "fstp QWORD PTR [ARG_Z + COMPLEX_DOUBLE_IM]\nret\nKERNEL_END(" + name + ")\n";
    }
    return text;
}

// The temporary stream closes at the end of the statement, so the text is on disk before a loader
// opens the file. Opening truncates, so a second call with the same path replaces the content,
// which the reload test builds on.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class CandidateLoadingTest : public ::testing::Test {
protected:
    void SetUp() override { folder = test::MakeTemporaryFolder("candidate-loading").string(); }
    void TearDown() override {
        // The candidate lists are static members of the precision types and outlive the fixture,
        // so what one test loaded would otherwise still be listed in the next.
        RemoveLoadedCandidates();
        test::RemoveTemporaryFolder(folder);
    }
    std::string folder;
};

TEST_F(CandidateLoadingTest, EachFileIsCountedAndTheNoticeSaysWhatCameOfIt) {
    const std::string two = folder + "/Two.S";
    const std::string one = folder + "/One.S";
    const std::string broken = folder + "/Broken.S";
    const std::string missing = folder + "/Missing.S";
    Write(two, Routines({"TwoA_Double", "TwoB_Single"}));
    Write(one, Routines({"OneA_Double"}));
    Write(broken, "KERNEL_ENTRY(Bad_Double)\n    not an instruction\n");
    // The refused files stand between and after good ones: One.S must still load behind Broken.S,
    // and each outcome keeps the index of its path. Missing.S is never written.
    const std::vector<CandidateFileOutcome> outcomes = LoadCandidateFilesCounting({two, broken, one, missing});
    ASSERT_EQ(outcomes.size(), 4u);
    EXPECT_EQ(outcomes[0].Loaded, 2);
    EXPECT_EQ(outcomes[1].Loaded, 0);
    EXPECT_EQ(outcomes[2].Loaded, 1);
    EXPECT_TRUE(outcomes[0].Refusal.empty());
    EXPECT_NE(outcomes[1].Refusal.find("does not assemble"), std::string::npos) << outcomes[1].Refusal;
    EXPECT_NE(outcomes[3].Refusal.find(missing), std::string::npos) << outcomes[3].Refusal;
    EXPECT_TRUE(AnyRefused(outcomes));
    EXPECT_EQ(Refusals(outcomes).size(), 2u);

    const std::string notice = CandidateFilesNotice(outcomes).toStdString();
    // A find result of 0 means the notice starts with this text: the loaded files first, in the
    // order given, then the refusals.
    EXPECT_EQ(notice.rfind("Loaded 2 candidates from Two.S, 1 candidate from One.S. Candidate file \"" + broken, 0), 0u)
        << notice;
    EXPECT_NE(notice.find("Candidate file \"" + missing + "\""), std::string::npos) << notice;
    EXPECT_EQ(CandidateFilesNotice({}).toStdString(), "");
    EXPECT_FALSE(AnyRefused({}));
}

// The names a file gave before are its own again: a reload is no clash.
TEST_F(CandidateLoadingTest, AReloadReadsTheChangedFileAndDropsWhatItNoLongerHas) {
    const std::string file = folder + "/Mine.S";
    Write(file, Routines({"MineA_Double", "MineB_Double"}));
    ASSERT_EQ(LoadCandidateFilesCounting({file}).front().Loaded, 2);
    const std::size_t shipped = DoublePrecision::ShippedCandidates.size();
    ASSERT_EQ(DoublePrecision::Candidates.size(), shipped + 2);

    // MineA stays, MineB goes, MineC is new and MineD belongs to another list. So three are
    // loaded, yet the double list again holds two more than shipped.
    Write(file, Routines({"MineA_Double", "MineC_Double", "MineD_Extended"}));
    const std::vector<CandidateFileOutcome> again = ReloadCandidateFiles({file});
    ASSERT_TRUE(again.front().Refusal.empty()) << again.front().Refusal;
    EXPECT_EQ(again.front().Loaded, 3);
    EXPECT_TRUE(DoublePrecision::Candidates.Contains("MineC"));
    EXPECT_FALSE(DoublePrecision::Candidates.Contains("MineB"));
    EXPECT_TRUE(ExtendedPrecision::Candidates.Contains("MineD"));
    EXPECT_EQ(DoublePrecision::Candidates.size(), shipped + 2);

    // A refused reload also takes away what the file gave before, so both lists shrink to their
    // shipped sizes.
    Write(file, "not assembly at all\n");
    const std::vector<CandidateFileOutcome> refused = ReloadCandidateFiles({file});
    EXPECT_FALSE(refused.front().Refusal.empty());
    EXPECT_EQ(DoublePrecision::Candidates.size(), shipped);
    EXPECT_EQ(ExtendedPrecision::Candidates.size(), ExtendedPrecision::ShippedCandidates.size());
}

}  // namespace
