// Grouping, sorting, spreads and cleaning over a vector of report lines.
#include <gtest/gtest.h>

#include <map>

#include "benchmark/ResultsTable.h"
#include "platform/Locale.h"

namespace ostravine {
namespace {

using Lines = std::vector<std::string>;

// The spread display as the window would show it.
class RecordingTableDisplay final : public SpreadDisplay {
public:
    // Texts are kept by edit, so a second SetText for the same edit replaces the first. A test
    // sees the last text shown and uses the repaint count to tell how often the display changed.
    void SetText(SpreadEdit edit, const std::string& text) override { texts[edit] = text; }
    void SetMaxSpreadColour(SpreadColour value) override { colour = value; }
    void Repaint() override { ++repaints; }

    // The marker separates an edit that was never written from one cleared to an empty text. Tests
    // that expect "" therefore also prove that the edit was cleared.
    std::string Text(SpreadEdit edit) const {
        const auto found = texts.find(edit);
        return found == texts.end() ? "<untouched>" : found->second;
    }

    std::map<SpreadEdit, std::string> texts;
    // UpdateMaxSpread clears the colour to InfoBk, so finding InfoBk after a call proves that the
    // colour was set.
    SpreadColour colour = SpreadColour::Red;  // anything but the cleared colour
    int repaints = 0;
};

// A fixed-notation text with the locale's decimal separator, as the edits show it.
std::string LocaleText(std::string text) {
    // Only the first dot is replaced, and a text without one passes through unchanged. The
    // expected values can so be written with a dot and still match under a locale that uses a
    // comma.
    const auto dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, LocaleDecimalSeparator());
    return text;
}

// Builds a six-field line with the runtime last, where the sort and the spreads read it.
// Bench("A", "Single", "1") gives A, Single, 4, 1, 1, 1 separated by tabs.
std::string Bench(const std::string& name, const std::string& precision, const std::string& runTime) {
    return name + "\t" + precision + "\t4\t1\t1\t" + runTime;
}

// A validation line has four fields and ends in a word instead of a number. That last field does
// not read as a decimal, which is how the table functions can tell it has no time.
std::string Validation(const std::string& name, const std::string& precision, const std::string& outcome) {
    return name + "\t" + precision + "\t4\t" + outcome;
}

TEST(CharPos, FindsTheFirstOccurrence) {
    // Positions count from 1, so the tab after "ab" is at 3, and 0 is left free to mean that the
    // character does not occur.
    EXPECT_EQ(CharPos('\t', "ab\tc\td"), 3);
    EXPECT_EQ(CharPos('\t', "abc"), 0);
    EXPECT_EQ(CharPos('\t', ""), 0);
    EXPECT_EQ(CharPos('\t', "\t"), 1);
}

// Unlike CharPos, a miss is -1 here. The same -1 also stands for an nth occurrence that is the
// very last character, so a caller cannot tell that case from too few occurrences.
TEST(NthCharPos, StopsAtAnOccurrenceInTheLastPosition) {
    struct Case {
        std::string text;
        int n;
        int expected;
    };
    const Case cases[] = {
        // clang-format off
        {"a\tb\t", 1, 2},   // second and fourth characters are tabs
        {"a\tb\t", 2, -1},  // the second tab is the last character
        {"a\tb\tc", 2, 4},
        {"a\tb\tc", 3, -1},  // fewer than n
        {"\t", 1, -1},       // the only tab is the last character
        {"", 1, -1},
        {"abc", 1, -1},
        {"a\t\tb", 2, 3},
        // clang-format on
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NthCharPos(c.text, '\t', c.n), c.expected) << "n = " << c.n << " in \"" << c.text << "\"";
    }
}

TEST(LineFields, AreFoundAsTheTableReadsThem) {
    EXPECT_EQ(NameField("RegtSubQMVPas1\tDouble\t4\t61"), "RegtSubQMVPas1");
    // The name is what stands before the first tab; without a tab there is no name, even though
    // the line has text.
    EXPECT_EQ(NameField("no tab"), "");
    EXPECT_EQ(PrecisionField("N\tDouble\t4\t61"), "Double");
    EXPECT_EQ(PrecisionField("N\tDouble\t"), "");  // the closing tab is the last character
    EXPECT_EQ(PrecisionField("N\tDouble"), "");
    EXPECT_EQ(LastField("N\tDouble\t4\t61"), "61");
    // LastField differs from NameField here: a line without a tab is returned whole.
    EXPECT_EQ(LastField("61"), "61");
    // The time is cut to its first five characters, so 123456 becomes 12345, and TimeValue reads
    // that cut text. SortByRuntime does not cut, as its own test shows.
    EXPECT_EQ(TimeText(Bench("N", "Double", "123456")), "12345");
    EXPECT_EQ(TimeValue(Bench("N", "Double", "123456")), 12345.0);
    // An outcome word yields 0 and no error, so a zero from TimeValue alone does not show that the
    // line had a time.
    EXPECT_EQ(TimeValue(Validation("N", "Double", "Passed")), 0.0);
}

TEST(ReadDecimal, ReadsWholeFiniteNumbersOnly) {
    EXPECT_EQ(ReadDecimal("61"), 61.0);
    EXPECT_EQ(ReadDecimal("-2.5"), -2.5);
    EXPECT_EQ(ReadDecimal("+7"), 7.0);
    // The whole text has to be a finite number: a leading blank, trailing letters, a bare sign and
    // the words inf and nan are all refused by an empty optional, not by an exception.
    for (const char* text : {"", "Passed", "Failed", "61x", " 61", "inf", "nan", "+"}) {
        EXPECT_FALSE(ReadDecimal(text).has_value()) << text;
    }
}

TEST(Spread, IsThePercentageOfTheMeanAndZeroWithoutAMean) {
    // The difference is 6 and the mean is 63, so the spread is 6 / 63 * 100 = 9.5238 percent.
    EXPECT_NEAR(Spread(60, 66), 9.5238095, 1e-6);
    EXPECT_EQ(Spread(61, 61), 0.0);
    EXPECT_EQ(Spread(0, 0), 0.0);
    // 5 and -5 differ by 10 but their mean is 0. The result is defined as 0, which keeps a
    // division by zero out of the display.
    EXPECT_EQ(Spread(5, -5), 0.0);
}

TEST(GroupByPrecision, OrdersExtendedDoubleSingle) {
    // The lines start in exactly the reverse of the wanted order, so each precision has to pass
    // the others.
    VectorReportLines lines({Bench("A", "Single", "1"), Bench("B", "Double", "2"), Bench("C", "Extended", "3")});
    GroupByPrecision(lines);
    EXPECT_EQ(lines.Lines(),
              (Lines{Bench("C", "Extended", "3"), Bench("B", "Double", "2"), Bench("A", "Single", "1")}));
}

TEST(GroupByPrecision, KeepsTheOrderWithinAPrecision) {
    // The two precisions alternate, so grouping must move lines past each other. B stays before D
    // and A before C, which a grouping that is not stable could break.
    VectorReportLines lines({Bench("A", "Single", "1"), Bench("B", "Extended", "2"), Bench("C", "Single", "3"),
                             Bench("D", "Extended", "4")});
    GroupByPrecision(lines);
    EXPECT_EQ(lines.Lines(), (Lines{Bench("B", "Extended", "2"), Bench("D", "Extended", "4"), Bench("A", "Single", "1"),
                                    Bench("C", "Single", "3")}));
}

TEST(GroupByPrecision, NoLineCrossesALineOfUnknownPrecision) {
    const std::string stranger = "header\tQuad\t0\t1";
    // Extended ranks before Single, so B would move ahead of A if the line between them did not
    // act as a barrier.
    VectorReportLines lines({Bench("A", "Single", "1"), stranger, Bench("B", "Extended", "2")});
    GroupByPrecision(lines);
    EXPECT_EQ(lines.Lines(), (Lines{Bench("A", "Single", "1"), stranger, Bench("B", "Extended", "2")}));
}

// Only a precision field that is exactly a precision's word groups a line;
// near misses stand where they are and let no line past.
TEST(GroupByPrecision, MovesNoLineWhosePrecisionIsNotExactlyAWord) {
    const std::string strangers[] = {
        // clang-format off
        "A\tsingle\t4\t1\t1\t1",   // case
        "A\tSingle \t4\t1\t1\t1",  // a blank
        "A\t Single\t4\t1\t1\t1",
        "A\tSingles\t4\t1\t1\t1",
        "A\t\t4\t1\t1\t1",         // empty
        "A\tSingle",                  // no second tab: no precision field
        "A\tSingle\t",               // the second tab is the last character
        "ASingle",
        // clang-format on
    };
    for (const std::string& stranger : strangers) {
        // If the near miss were grouped as Single, C would move to the front as the only Extended
        // line. The unchanged order shows that the near miss has no rank and blocks the way as
        // well.
        const Lines around{Bench("B", "Single", "2"), stranger, Bench("C", "Extended", "3")};
        VectorReportLines lines(around);
        GroupByPrecision(lines);
        EXPECT_EQ(lines.Lines(), around) << stranger;
        // Here the near miss stands directly before an Extended line. Read as Single it would
        // change places with C, so this checks the line itself and not only its effect as a
        // barrier.
        const Lines after{stranger, Bench("C", "Extended", "3")};
        VectorReportLines alone(after);
        GroupByPrecision(alone);
        EXPECT_EQ(alone.Lines(), after) << stranger;
    }
}

TEST(SortByRuntime, SortsWithinAPrecisionOnly) {
    VectorReportLines same({Bench("A", "Extended", "61"), Bench("B", "Extended", "58")});
    SortByRuntime(same);
    EXPECT_EQ(same.Lines(), (Lines{Bench("B", "Extended", "58"), Bench("A", "Extended", "61")}));

    // B has the smaller time but a different precision, so it must not overtake A. The sort alone
    // never mixes precisions that GroupByPrecision has put in order.
    const Lines mixed{Bench("A", "Extended", "61"), Bench("B", "Double", "58")};
    VectorReportLines apart(mixed);
    SortByRuntime(apart);
    EXPECT_EQ(apart.Lines(), mixed);
}

TEST(SortByRuntime, KeepsEqualTimesInTheirOrderAndReadsTheWholeField) {
    // Cut to five characters, 123456 would be 12345 and sort before 12346. D ahead of B in the
    // result shows that the full field is compared, while A and C with 60 each keep their order.
    VectorReportLines lines({Bench("A", "Double", "60"), Bench("B", "Double", "123456"), Bench("C", "Double", "60"),
                             Bench("D", "Double", "12346")});
    SortByRuntime(lines);
    EXPECT_EQ(lines.Lines(), (Lines{Bench("A", "Double", "60"), Bench("C", "Double", "60"),
                                    Bench("D", "Double", "12346"), Bench("B", "Double", "123456")}));
}

TEST(SortByRuntime, LeavesALineWithoutATimeInPlaceAndSortsTheRest) {
    // A validation line used to stop the sort with a conversion failure,
    // which the driver then reported as a failed benchmark; later it split
    // the precision's lines into two sorted halves.
    const std::string validation = Validation("RegtSubQMVPas1", "Double", "Passed");
    // The validation line holds the third place. The four times are sorted as one set, 40, 50, 60,
    // 70, and fill places one, two, four and five around it.
    VectorReportLines lines({Bench("A", "Double", "70"), Bench("B", "Double", "60"), validation,
                             Bench("C", "Double", "50"), Bench("D", "Double", "40")});
    EXPECT_NO_THROW(SortByRuntime(lines));
    EXPECT_EQ(lines.Lines(), (Lines{Bench("D", "Double", "40"), Bench("C", "Double", "50"), validation,
                                    Bench("B", "Double", "60"), Bench("A", "Double", "70")}));
}

// Validation lines keep their places, wherever they stand; the benchmark
// lines fill the other places grouped and sorted, as without them.
TEST(ResultsTable, GroupsAndSortsAroundValidationLinesThatKeepTheirPlaces) {
    // The two outcome lines carry precisions of their own, Extended and Single, which would give
    // them a rank if grouping looked at the precision field alone.
    const std::string passed = Validation("P", "Extended", "Passed");
    const std::string failed = Validation("F", "Single", "Failed");
    struct Case {
        const char* what;
        Lines start;
        Lines sorted;
    };
    // In the first case the second place is fixed. The other four lines group to Extended 51 and
    // then Double, sorted to 20, 21, 25, and are laid into places one, three, four and five in
    // that order. A benchmark line ending in 9999 still has a number, so it is moved like the
    // others and sorts behind real times.
    const Case cases[] = {
        {"one between two precisions",
         {Bench("A", "Double", "25"), passed, Bench("B", "Double", "21"), Bench("C", "Extended", "51"),
          Bench("D", "Double", "20")},
         {Bench("C", "Extended", "51"), passed, Bench("D", "Double", "20"), Bench("B", "Double", "21"),
          Bench("A", "Double", "25")}},
        {"first, last and side by side",
         {passed, Bench("A", "Single", "11"), failed, passed, Bench("B", "Double", "13"), Bench("C", "Single", "9"),
          failed},
         {passed, Bench("B", "Double", "13"), failed, passed, Bench("C", "Single", "9"), Bench("A", "Single", "11"),
          failed}},
        {"a failed benchmark among them",
         {Bench("A", "Double", "9999"), failed, Bench("B", "Double", "22")},
         {Bench("B", "Double", "22"), failed, Bench("A", "Double", "9999")}},
        {"validation lines only", {failed, passed, failed}, {failed, passed, failed}},
    };
    for (const Case& c : cases) {
        VectorReportLines lines(c.start);
        // Grouping has to come first: the sort orders times only within a precision and does not
        // bring scattered precisions together.
        GroupByPrecision(lines);
        SortByRuntime(lines);
        EXPECT_EQ(lines.Lines(), c.sorted) << c.what;
    }
}

TEST(UpdateMaxSpread, ShowsTheSpreadOfTwoResultsOfOneFunction) {
    VectorReportLines lines({Bench("RegtSubQMVPas1", "Double", "60"), Bench("RegtSubQMVPas1", "Double", "66")});
    RecordingTableDisplay display;
    UpdateMaxSpread(lines, display);
    // The spread of 60 and 66 is 9.5238 and is shown with one decimal.
    EXPECT_EQ(display.Text(SpreadEdit::MaxSpread), LocaleText("9.5"));
    EXPECT_EQ(display.colour, SpreadColour::Red);
    // Name and precision are joined without a separator.
    EXPECT_EQ(display.Text(SpreadEdit::FunctionName), "RegtSubQMVPas1Double");
    // The two times appear in line order, the earlier line in Bench1 and the later in Bench2.
    EXPECT_EQ(display.Text(SpreadEdit::Bench1), "60");
    EXPECT_EQ(display.Text(SpreadEdit::Bench2), "66");
    EXPECT_EQ(display.repaints, 1);
}

TEST(UpdateMaxSpread, ColoursBySize) {
    struct Case {
        const char* first;
        const char* second;
        const char* text;
        SpreadColour colour;
    };
    // The colour follows the unrounded spread. For 100 and 103 it is 3 / 101.5 = 2.96 percent, for
    // 105 it is 5 / 102.5 = 4.88, both Yellow; for 106 it is 6 / 103 = 5.83 and Red. The step from
    // Yellow to Red thus lies between 4.88 and 5.83.
    const Case cases[] = {
        // clang-format off
        {"100", "100", "0.0", SpreadColour::Green},  // a zero spread is shown
        {"100", "102", "2.0", SpreadColour::Green},  // 1.98 rounds to 2.0 but is not above 2
        {"100", "103", "3.0", SpreadColour::Yellow},
        {"100", "105", "4.9", SpreadColour::Yellow},
        {"100", "106", "5.8", SpreadColour::Red},
        {"0", "0", "0.0", SpreadColour::Green},  // no mean: spread 0
        // clang-format on
    };
    for (const Case& c : cases) {
        VectorReportLines lines({Bench("N", "Single", c.first), Bench("N", "Single", c.second)});
        RecordingTableDisplay display;
        UpdateMaxSpread(lines, display);
        EXPECT_EQ(display.Text(SpreadEdit::MaxSpread), LocaleText(c.text)) << c.first << " " << c.second;
        EXPECT_EQ(display.colour, c.colour) << c.first << " " << c.second;
    }
}

TEST(UpdateMaxSpread, ShowsTheLastOfEqualSpreadsAndCutsTimesToFiveCharacters) {
    // A gives 5 / 52.5 and B gives 10 / 105, both 9.5238 percent, and the later pair wins a tie.
    // C's times both cut to 12345 and give 0; uncut they would give a spread of about 164 percent
    // and take over the display.
    VectorReportLines lines({Bench("A", "Extended", "50"), Bench("A", "Extended", "55"), Bench("B", "Extended", "100"),
                             Bench("B", "Extended", "110"), Bench("C", "Extended", "123456"),
                             Bench("C", "Extended", "12345")});
    RecordingTableDisplay display;
    UpdateMaxSpread(lines, display);
    EXPECT_EQ(display.Text(SpreadEdit::FunctionName), "BExtended");
    EXPECT_EQ(display.Text(SpreadEdit::Bench1), "100");
    EXPECT_EQ(display.Text(SpreadEdit::MaxSpread), LocaleText("9.5"));
    EXPECT_EQ(display.repaints, 2);  // A, then B (equal); C's spread of 0 is below the maximum
}

TEST(UpdateMaxSpread, PairsOnlyTheSameNameAndPrecision) {
    // N appears in two precisions and Extended with two names, so no two lines agree in both
    // fields.
    VectorReportLines lines({Bench("N", "Extended", "60"), Bench("N", "Double", "66"), Bench("M", "Extended", "90")});
    RecordingTableDisplay display;
    UpdateMaxSpread(lines, display);
    // The edits read "" and not the untouched marker: with two or more lines the display is
    // cleared before the search, so figures from an earlier table do not linger. The clearing
    // itself does not count as a repaint.
    EXPECT_EQ(display.Text(SpreadEdit::MaxSpread), "");
    EXPECT_EQ(display.Text(SpreadEdit::FunctionName), "");
    EXPECT_EQ(display.Text(SpreadEdit::Bench1), "");
    EXPECT_EQ(display.colour, SpreadColour::InfoBk);
    EXPECT_EQ(display.repaints, 0);
}

TEST(UpdateMaxSpread, PairsNoTimeWithAValidationLine) {
    // Read as 0, "Passed" would make a spread of 200 % with every result of
    // the same candidate.
    VectorReportLines lines(
        {Validation("N", "Double", "Passed"), Bench("N", "Double", "61"), Bench("N", "Double", "62")});
    RecordingTableDisplay display;
    UpdateMaxSpread(lines, display);
    // Only the two benchmark lines pair: 1 / 61.5 = 1.63 percent, shown as 1.6.
    EXPECT_EQ(display.Text(SpreadEdit::MaxSpread), LocaleText("1.6"));
    EXPECT_EQ(display.Text(SpreadEdit::Bench1), "61");
}

TEST(UpdateMaxSpread, LeavesTheDisplayAloneWithFewerThanTwoLines) {
    VectorReportLines lines({Bench("N", "Double", "60")});
    RecordingTableDisplay display;
    UpdateMaxSpread(lines, display);
    // With one line the function returns before it clears anything, so the display keeps what it
    // showed before.
    EXPECT_TRUE(display.texts.empty());
    EXPECT_EQ(display.colour, SpreadColour::Red);
}

TEST(UpdateAlignmentSpread, PairsVariantsOfOneStem) {
    struct Case {
        const char* first;
        const char* second;
        bool pair;
    };
    // Two names pair when they are equal up to the last character and both end in one of the
    // lower-case variant letters. Order does not matter, as the pair ending in d and c shows.
    const Case cases[] = {
        // clang-format off
        {"Kern_a", "Kern_b", true},
        {"Kern_a", "Kern_e", false},  // e is not a variant letter
        {"Kern_a", "Kerm_b", false},  // different stems
        {"Kern_d", "Kern_c", true},
        {"Kern_A", "Kern_b", false},  // upper case does not count
        // clang-format on
    };
    for (const Case& c : cases) {
        // Precisions differ on purpose: they are not compared.
        VectorReportLines lines({Bench(c.first, "Extended", "60"), Bench(c.second, "Single", "66")});
        RecordingTableDisplay display;
        UpdateAlignmentSpread(lines, display);
        // Without a pair the alignment edits are cleared to "", just as UpdateMaxSpread clears its
        // own.
        EXPECT_EQ(display.Text(SpreadEdit::AlignMaxSpread), c.pair ? LocaleText("9.5") : "")
            << c.first << " " << c.second;
        EXPECT_EQ(display.Text(SpreadEdit::AlignFunctionName1), c.pair ? c.first : "");
        EXPECT_EQ(display.Text(SpreadEdit::AlignFunctionName2), c.pair ? c.second : "");
        EXPECT_EQ(display.repaints, c.pair ? 1 : 0);
    }
}

TEST(UpdateAlignmentSpread, ShowsTheFirstOfEqualSpreadsAndNeverAZeroOne) {
    // K gives 6 / 63 and L gives 60 / 630, the same spread. Here a later pair must be strictly
    // larger to replace the one shown, the opposite of the tie rule in UpdateMaxSpread.
    VectorReportLines lines({Bench("K_a", "Double", "60"), Bench("K_b", "Double", "66"), Bench("L_a", "Double", "600"),
                             Bench("L_b", "Double", "660"), Bench("M_a", "Double", "7"), Bench("M_b", "Double", "7")});
    RecordingTableDisplay display;
    UpdateAlignmentSpread(lines, display);
    EXPECT_EQ(display.Text(SpreadEdit::AlignFunctionName1), "K_a");
    EXPECT_EQ(display.Text(SpreadEdit::Bench2), "66");
    EXPECT_EQ(display.repaints, 1);

    // Equal times give a spread of 0, which does not exceed the starting maximum, so the pair is
    // not shown at all. UpdateMaxSpread would show it as 0.0.
    VectorReportLines equal({Bench("M_a", "Double", "7"), Bench("M_b", "Double", "7")});
    RecordingTableDisplay cleared;
    UpdateAlignmentSpread(equal, cleared);
    EXPECT_EQ(cleared.Text(SpreadEdit::AlignMaxSpread), "");
    EXPECT_EQ(cleared.colour, SpreadColour::Red);  // colours are not its business
    EXPECT_EQ(cleared.repaints, 0);
}

TEST(RemoveRepeatedResults, KeepsTheFirstLineOfEachNameAndPrecision) {
    // Repeats need not be neighbours: A Double 33 goes although B Double 31 stands between it and
    // A Double 30. The first line wins whatever its time, so a later, faster result would be
    // dropped too.
    VectorReportLines lines({Bench("A", "Extended", "50"), Bench("A", "Extended", "55"), Bench("A", "Double", "30"),
                             Bench("B", "Double", "31"), Bench("A", "Double", "33"), Bench("B", "Double", "39")});
    RemoveRepeatedResults(lines);
    EXPECT_EQ(lines.Lines(),
              (Lines{Bench("A", "Extended", "50"), Bench("A", "Double", "30"), Bench("B", "Double", "31")}));
}

TEST(RemoveRepeatedResults, KeepsEveryDistinctResultOfBenchmarkAll) {
    // The same names in three precisions used to lose six of ten results.
    Lines all;
    for (const char* precision : {"Extended", "Double", "Single"}) {
        for (const char* name : {"RegtSubQMVPas1", "RegtSubQMVIA32_1", "RectSub_WAZ_IA32"}) {
            all.push_back(Bench(name, precision, "60"));
        }
        // Three names in three precisions and this extra one make ten lines. Each pair of name and
        // precision occurs once, so none may be removed.
        if (std::string(precision) == "Double") all.push_back(Bench("RegtSubQMVIA32_2", precision, "60"));
    }
    VectorReportLines lines(all);
    RemoveRepeatedResults(lines);
    EXPECT_EQ(lines.Lines(), all);

    // Cleaning then leaves no pair for the spread.
    RecordingTableDisplay display;
    // A spread needs two lines of the same name and precision, and after the removal there is at
    // most one of each. The edits are therefore cleared and nothing is shown in them.
    UpdateMaxSpread(lines, display);
    for (SpreadEdit edit : {SpreadEdit::Bench1, SpreadEdit::Bench2, SpreadEdit::MaxSpread, SpreadEdit::FunctionName}) {
        EXPECT_EQ(display.Text(edit), "");
    }
    EXPECT_EQ(display.colour, SpreadColour::InfoBk);
}

TEST(RemoveRepeatedResults, AValidationLineRepeatsOnlyAnEqualOneAndNeverABenchmark) {
    const std::string validation = Validation("A", "Double", "Passed");
    // A validation line counts as a repeat only if its full text matches an earlier one, so the
    // fifth line goes while Failed stays beside Passed. The benchmark with 33 goes because of the
    // one with 30, not because of the validation line of the same name.
    VectorReportLines lines({validation, Bench("A", "Double", "30"), Validation("A", "Double", "Failed"),
                             Bench("A", "Double", "33"), validation, Validation("A", "Single", "Passed")});
    RemoveRepeatedResults(lines);
    EXPECT_EQ(lines.Lines(), (Lines{validation, Bench("A", "Double", "30"), Validation("A", "Double", "Failed"),
                                    Validation("A", "Single", "Passed")}));
}

TEST(ResultsTable, DoesNothingWithFewerThanTwoLines) {
    // Both the empty table and the single line are tried, since a loop over neighbouring or paired
    // lines has to cope with each.
    for (const Lines& start : {Lines{}, Lines{Bench("A", "Single", "1")}}) {
        VectorReportLines lines(start);
        GroupByPrecision(lines);
        SortByRuntime(lines);
        RemoveRepeatedResults(lines);
        RecordingTableDisplay display;
        UpdateAlignmentSpread(lines, display);
        EXPECT_EQ(lines.Lines(), start);
        EXPECT_TRUE(display.texts.empty());
    }
}

TEST(VectorReportLines, RefusesLinesThatDoNotExist) {
    // Indices count from 0 here, unlike the character positions above.
    VectorReportLines lines({"a", "b"});
    lines.Exchange(0, 1);
    EXPECT_EQ(lines.AllLines(), (Lines{"b", "a"}));
    lines.Delete(0);
    EXPECT_EQ(lines.AllLines(), (Lines{"a"}));
    // One line is left after the deletion, so index 1 is just past the end. The refusal is an
    // exception and not a silent no-op.
    EXPECT_THROW(lines.Delete(1), std::out_of_range);
    EXPECT_THROW(lines.Exchange(0, 1), std::out_of_range);
    // A negative index is refused as well, so it must not slip through as a huge unsigned number
    // without a bounds check.
    EXPECT_THROW(lines.Line(-1), std::out_of_range);
}

}  // namespace
}  // namespace ostravine
