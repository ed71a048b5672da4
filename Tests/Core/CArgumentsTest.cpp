// Command-line model: option forms, positions, value conversion, errors and the help text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CArguments.h"
#include "Core/CError.h"
#include "StreamTestSupport.h"

using namespace qel;
using qeltest::firstLine;

namespace {

// First line of the error (empty for a silent one, "<none>" for success); frees it.
struct CModel {
    CArguments args{"Converts things.", "Mar 07 2024"};
    CArgDef* input;
    CArgDef* output;
    CArgDef* verbose;
    CArgDef* count;
    CArgDef* name;

    // With withRequired false, input and output stay null, so text() and the position checks may
    // be used on them only in a model built with the default.
    explicit CModel(bool withRequired = true)
    {
        // The order of the two addRequired calls decides which positional argument each receives:
        // the first goes to input, the second to output. The usage line lists them in the same
        // order.
        input = withRequired ? args.addRequired("input", CArgDef::kFileName, "The input file.") : nullptr;
        output = withRequired ? args.addRequired("output", CArgDef::kText, "The output.") : nullptr;
        // One string declares both spellings, the short one before the blank and the long one
        // after it. Each works only with its own dashes: "-v" and "--verbose" reach this
        // definition, while the table below expects "--o=x" to be refused.
        verbose = args.addOption("v verbose", CArgDef::kBool, "false", "-v: talks.");
        count = args.addOption("c count", CArgDef::kInt, "3", "-c: how many.");
        name = args.addOption("o name", CArgDef::kText, "", "-o: a name.");
    }
    std::string run(const std::vector<std::string>& given)
    {
        // check() takes options out of this list and leaves the positional arguments, so leftovers
        // must go before new ones are added. Only the list is emptied here, not the values or
        // positions held by the definitions, which is why the tests build a new model for each
        // command line.
        args.arguments().clear();
        for (const auto& s : given) args.arguments().addCStr(s.c_str());
        // Help goes to standard output, so the capture has to surround check() and end before the
        // result is examined.
        testing::internal::CaptureStdout();
        CError* e = args.check();
        printed = testing::internal::GetCapturedStdout();
        return firstLine(e);
    }
    std::string text(const CArgDef* d) { return args.textOf(d).cstr(); }
    std::string printed;
};

}  // namespace

// Rows worth comparing: "--name=" sets an empty value, but "--name" without the equals sign is an
// error. In the redefinition rows the message quotes the spelling used first and the position of
// the second use: "-oa" followed by "--name=b" in third place reports "o" at position 3.
TEST(CArgumentsTest, OptionFormsAndTheirErrors)
{
    // nameText and verbose are compared only in rows that expect success; in error rows they
    // merely fill the fields.
    struct Case {
        std::vector<std::string> given;
        std::string error;     // "<none>" for success
        std::string nameText;  // value of option 'o' on success
        bool verbose;
    } cases[] = {
        {{"in", "out", "-ofile"}, "<none>", "file", false},
        {{"in", "-o", "file", "out"}, "<none>", "file", false},
        {{"in", "out", "-o"}, "No argument value specified in \"-o\" at command line position 3.", "", false},
        {{"in", "out", "-v"}, "<none>", "", true},
        {{"in", "out", "-vx"}, "Unexpected argument value specified in \"-vx\" at command line position 3.", "", false},
        {{"in", "out", "--verbose=false"}, "<none>", "", false},
        {{"in", "out", "--verbose"}, "<none>", "", true},
        {{"in", "out", "--verbose=TRUE"}, "<none>", "", true},
        {{"in", "out", "--name"}, "No argument value specified in \"--name\" at command line position 3.", "", false},
        {{"in", "out", "--name="}, "<none>", "", false},
        {{"in", "out", "--name= x y "}, "<none>", "x y", false},
        {{"in", "out", "--name=a=b"}, "No argument value specified in \"--name=a=b\" at command line position 3.", "", false},
        {{"in", "out", "--o=x"}, "Invalid argument name in \"--o=x\" specified at command line position 3.", "", false},
        {{"in", "out", "--output=x"}, "Invalid argument name in \"--output=x\" specified at command line position 3.", "", false},
        {{"in", "out", "-z"}, "Invalid argument name in \"-z\" specified at command line position 3.", "", false},
        {{"in", "-", "out"}, "Invalid argument \"-\" specified at command line position 2.", "", false},
        {{"in", "out", "more"}, "Too many arguments specified in the command line at position 3.", "", false},
        {{"in", "-v"}, "Not enough required arguments specified in the command line.", "", false},
        {{"-oa", "in", "--name=b", "out"},
         "Redefining argument \"o\"'s value at command line position 3 is not allowed.", "", false},
        {{"--name=a", "-ob", "in", "out"},
         "Redefining argument \"name\"'s value at command line position 2 is not allowed.", "", false},
        {{"in", "out", "-c", "abc"},
         "Invalid argument \"c\"'s integer value \"abc\" specified at the command line position 3.", "", false},
        {{"in", "out", "--count=yes"},
         "Invalid argument \"count\"'s integer value \"yes\" specified at the command line position 3.", "", false},
        {{"", "out"}, "File name argument \"input\" specified at the command line position 1 cannot be empty.", "", false},
    };
    for (const Case& c : cases) {
        CModel m;
        // The brackets keep empty arguments visible in the trace: the row with "" and "out" shows
        // as "[][out]".
        std::string joined;
        for (const auto& s : c.given) joined += "[" + s + "]";
        SCOPED_TRACE(joined);
        EXPECT_EQ(m.run(c.given), c.error);
        if (c.error == "<none>") {
            EXPECT_EQ(m.text(m.name), c.nameText);
            EXPECT_EQ(m.verbose->boolValue(), c.verbose);
            // These two checks require each successful row to pass "in" and "out" as its
            // positional arguments, in that order.
            EXPECT_EQ(m.text(m.input), "in");
            EXPECT_EQ(m.text(m.output), "out");
            // An option's separate value is removed along with it: "in", "-o", "file", "out"
            // shrinks from four entries to two.
            EXPECT_EQ(m.args.arguments().count(), 2);  // only the positional ones remain
        }
    }
}

TEST(CArgumentsTest, PositionsCountOptionsButNotTheirSeparateValues)
{
    CModel m;
    // Five strings take up only four positions. The "12" belongs to "-c" at position 2 and is not
    // counted, so "b" is at 3 and "--verbose" at 4.
    EXPECT_EQ(m.run({" a ", "-c", "12", "b", "--verbose"}), "<none>");
    EXPECT_EQ(m.input->position, 1);
    EXPECT_EQ(m.count->position, 2);
    EXPECT_EQ(m.output->position, 3);
    EXPECT_EQ(m.verbose->position, 4);
    // An option that was not given keeps position -1; positions on the command line start at 1.
    EXPECT_EQ(m.name->position, -1);
    EXPECT_EQ(m.count->intValue(), 12);
    EXPECT_EQ(m.text(m.input), "a");  // trimmed in place
    // nameUsed holds the spelling found on the command line, not the whole declaration "c count".
    EXPECT_EQ(std::string(m.count->nameUsed->cstr()), "c");
    EXPECT_EQ(std::string(m.verbose->nameUsed->cstr()), "verbose");
}

TEST(CArgumentsTest, WithoutArgumentsDefaultsOrShortHelp)
{
    // Nothing is required in this model, so an empty command line succeeds, and check() still has
    // to turn the default texts into values.
    CModel optionsOnly(false);
    EXPECT_EQ(optionsOnly.run({}), "<none>");
    EXPECT_EQ(optionsOnly.count->intValue(), 3);  // converted from the declared default
    EXPECT_FALSE(optionsOnly.verbose->boolValue());
    EXPECT_TRUE(optionsOnly.printed.empty());

    CModel m;
    EXPECT_EQ(m.run({}), "");  // silent: the help says it all
    EXPECT_NE(m.printed.find("Usage:"), std::string::npos);
    EXPECT_NE(m.printed.find("<input> <output> [options]"), std::string::npos);
    EXPECT_NE(m.printed.find("Please specify --help or -h to get the command line information.\n"), std::string::npos);
    EXPECT_EQ(m.printed.find("* Optional arguments"), std::string::npos);  // short help only
}

TEST(CArgumentsTest, HelpOptionPrintsFullHelpBeforeLaterErrors)
{
    // In the second list "--help" comes before an unknown option and one positional argument too
    // many. The silent result shows that help ends the check before those are reported.
    for (std::vector<std::string> given : {std::vector<std::string>{"-h"}, {"in", "--help", "-z", "x", "y"}}) {
        CModel m;
        EXPECT_EQ(m.run(given), "");
        EXPECT_NE(m.printed.find("(Mar 07 2024) Copyright (c) 2024 Kestrum\n\n"), std::string::npos) << m.printed;
        EXPECT_NE(m.printed.find("Converts things.\n\n"), std::string::npos);
        // The match ends after the "-v" line, so it fixes the order of the sections and puts the
        // built-in help option ahead of the declared ones, but leaves the options after "-v"
        // unchecked.
        EXPECT_NE(m.printed.find("* Required arguments (should be defined in a strict left-to-right order):\n"
                                 "The input file.\nThe output.\n\n"
                                 "* Optional arguments (can be defined anywhere in the command line):\n"
                                 "-h, --help: prints this help text.\n-v: talks.\n"),
                  std::string::npos)
            << m.printed;
    }
    CModel m;
    EXPECT_EQ(m.run({"--h"}), "Invalid argument name in \"--h\" specified at command line position 1.");
}

TEST(CArgumentsTest, ValueTypesValidateAndRewrite)
{
    struct Case {
        int32_t type;
        const char* text;
        const char* error;      // first line, or null for success
        const char* rewritten;  // text afterwards
    } cases[] = {
        {CArgDef::kFolderName, "dir", nullptr, "dir/"},
        {CArgDef::kFolderName, "a\\b\\", nullptr, "a/b/"},
        {CArgDef::kFolderName, "", nullptr, ""},
        {CArgDef::kFileName, "a\\b", nullptr, "a/b"},
        {CArgDef::kFileName, "dir/", "File name argument \"n\" specified at the command line position 4 cannot end with a slash.", "dir/"},
        {CArgDef::kFileName, "dir\\", "File name argument \"n\" specified at the command line position 4 cannot end with a slash.", "dir/"},
        {CArgDef::kFileNameOrEmpty, "", nullptr, ""},
        {CArgDef::kFileName, "a\tb\\", "Argument \"n\" specified at the command line position 4 contains unallowed characters.", "a\tb\\"},
        {CArgDef::kCIdentifier, "_ab9", nullptr, "_ab9"},
        {CArgDef::kCIdentifier, "", "Argument \"n\" specified at the command line position 4 contains an empty C identifier.", ""},
        {CArgDef::kCIdentifier, "9a", "C identifier \"9a\" specified in the \"n\" argument at the command line position 4 cannot begin with a non-alpha character.", "9a"},
        {CArgDef::kCIdentifier, "a-b", "C identifier \"a-b\" specified in the \"n\" argument at the command line position 4 contains unallowed character(s).", "a-b"},
        {CArgDef::kBool, "TRUE", nullptr, "TRUE"},
        {CArgDef::kBool, "yes", "Invalid argument \"n\"'s boolean value \"yes\" specified at the command line position 4.", "yes"},
        {CArgDef::kInt, "-0x10", nullptr, "-0x10"},
        {CArgDef::kDouble, "2,5", nullptr, "2,5"},
        {CArgDef::kDouble, "2.5x", "Invalid argument \"n\"'s floating point value \"2.5x\" specified at the command line position 4.", "2.5x"},
        {42, "any \x01 text", nullptr, "any \x01 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " '" + c.text + "'");
        CArgDef::Value v{};
        v.raw = 0;
        // parseArgValue rewrites this text in place, so each row needs its own CString. The
        // rewriting also shows the order of the steps: "dir\" is already "dir/" when the closing
        // slash is refused, while "a", tab, "b\" keeps its backslash because the character check
        // fails first.
        CString text(c.text);
        std::string got = firstLine(CArguments::parseArgValue(v, text, c.type, "n", 4));
        EXPECT_EQ(got, c.error ? c.error : "<none>");
        EXPECT_EQ(std::string(text.cstr()), c.rewritten);
        // The value checks below are fixed per type, not per row: a further successful row of type
        // kBool, kInt or kDouble must yield the same value or bring its own expected one.
        if (!c.error && c.type == CArgDef::kBool) {
            EXPECT_TRUE(v.b);
        }
        if (!c.error && c.type == CArgDef::kInt) {
            // The sign may stand before the hexadecimal prefix: "-0x10" is minus 16.
            EXPECT_EQ(v.i, -16);
        }
        if (!c.error && c.type == CArgDef::kDouble) {
            // The comma in "2,5" is read as a decimal separator, and 2.5 has an exact binary form,
            // so plain equality is enough.
            EXPECT_EQ(v.d, 2.5);
        }
        if (c.error && c.type == CArgDef::kDouble) {
            // A failed conversion must not leave the part that could be read: "2.5x" gives 0.0,
            // not 2.5.
            EXPECT_EQ(v.d, 0.0);
        }
    }
}

TEST(CArgumentsTest, ErrorsCarryLocationLines)
{
    // CModel::run() is not used here because it frees the error, and this test needs all its
    // lines.
    CModel m;
    m.args.arguments().addCStr("in");
    m.args.arguments().addCStr("out");
    m.args.arguments().addCStr("--count=x");
    CError* e = m.args.check();
    ASSERT_NE(e, nullptr);
    // The value message, then the converter's and the check's locations.
    ASSERT_EQ(e->lines().count(), 3);
    // Only the path up to the opening parenthesis is compared, so the test does not depend on what
    // follows it in the location line.
    EXPECT_NE(std::string(e->lines()[1].cstr()).find("Sources/Core/CArguments( "), std::string::npos);
    CError::release(e);
}

TEST(CArgumentsTest, WordWrapStaysBelowColumn80)
{
    testing::internal::CaptureStdout();
    std::string text;
    // The words are "word0" to "word29", and only "word3" ends with a full stop, which gives a
    // single place where two blanks are expected.
    for (int k = 0; k < 30; ++k) text += "word" + std::to_string(k) + (k == 3 ? ". " : " ");
    CArguments::printWrapped(CString(text.c_str()), true, false);
    const std::string out = testing::internal::GetCapturedStdout();
    // Two blanks after a sentence; wrapped lines start with two blanks.
    EXPECT_EQ(out.rfind("word0 word1 word2 word3.  word4 word5", 0), 0u) << out;
    size_t start = 0;
    int lines = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        // Every line, the last one included, has to end with a line break; otherwise the search
        // finds nothing and the test stops here.
        ASSERT_NE(end, std::string::npos);
        std::string line = out.substr(start, end - start);
        EXPECT_LT(line.size(), 80u) << line;
        if (lines > 0) {
            EXPECT_EQ(line.rfind("  word", 0), 0u) << line;
        }
        ++lines;
        start = end + 1;
    }
    // The words, blanks and full stop come to about 200 characters, which cannot fit in two lines
    // of at most 79. This also ensures that the indentation check above has run.
    EXPECT_GE(lines, 3);

    // The exact break: 75 + ' ' + 4 reaches 80, so "abcd" starts a new line.
    testing::internal::CaptureStdout();
    int32_t column = 75;
    CArguments::printWord("abcd", column, false);
    EXPECT_EQ(column, 4);
    // One column less and the word fits: 74 + 1 + 4 is 79. The column comes back as -79: its
    // magnitude is the new column, and the minus sign goes with the full stop that ends the word.
    column = 74;
    CArguments::printWord("abc.", column, false);
    EXPECT_EQ(column, -79);
    // The line break takes the place of the blank before "abcd", and printWord itself adds no
    // indentation, which is why the column above is 4 and not 6.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nabcd abc.");
}
