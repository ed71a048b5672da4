/*
 * Checks a command line against declared arguments and prints wrapped help. Callers declare the
 * arguments, pass the words to `setArguments`, run `check` and then read the definitions or
 * `textOf`. `check` takes options out of the word list as it meets them, so that the required
 * arguments remain in their declared order, and then converts each text to its type. Two lists own
 * the definitions, while the name tables point at them and lend their keys as names. Printing
 * hands a running column from word to word to decide on spaces and line breaks.
 */
#include "Core/CArguments.h"

#include <cstdio>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CSystem.h"

namespace qel {

namespace {

constexpr int32_t kLineWidth = 80;

CString positionText(int32_t position) { return CString::fromInt(position); }

void printText(const CString& text)
{
    CByteBuffer utf8;
    text.toUTF8(utf8);
    std::printf("%s", reinterpret_cast<const char*>(utf8.data()));
}

bool isLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }

}  // namespace

CArguments::CArguments(const CString& description, const CString& date) : m_description(description), m_date(date)
{
    CArgDef* help = addOption(kHelpNames, CArgDef::kBool, "false", "-h, --help: prints this help text.");
    (void)help;
}

CArguments::~CArguments()
{
    // Deleting goes through the lists, where each definition stands once. An option with two names
    // has two entries in `m_optionNames`, and deleting from there would free it twice.
    for (void* p : m_required) delete static_cast<CArgDef*>(p);
    for (void* p : m_options) delete static_cast<CArgDef*>(p);
}

CArgDef* CArguments::addRequired(const CString& name, int32_t type, const CString& helpText)
{
    if (m_requiredNames.find(name)) return nullptr;
    CArgDef* def = new CArgDef(false);
    if (!def) return nullptr;
    auto* node = m_requiredNames.findOrInsert(name);
    if (!node) {
        delete def;
        return nullptr;
    }
    node->value = def;
    // Taken before the append, so the first required argument gets 0 and the second 1. `check`
    // leaves the words in the same order, which makes this the index into `m_arguments` too: the
    // order of the declaring calls is the order on the command line.
    def->index = m_required.count();
    // Both names point at the key inside the map, so the entry has to stay in place as long as the
    // definition is used.
    def->primaryName = &node->key;
    def->nameUsed = &node->key;
    def->type = type;
    def->helpText = helpText;
    m_required.append(def);
    return def;
}

CArgDef* CArguments::addOption(const CString& names, int32_t type, const CString& defaultText,
                               const CString& helpText)
{
    CStringArray parts;
    names.split(' ', parts, true, true);
    if (parts.isEmpty()) return nullptr;
    // All names are tested before anything is created, so a clash with an earlier option leaves
    // the table unchanged.
    for (int k = 0; k < parts.count(); ++k)
        if (m_optionNames.find(parts[k])) return nullptr;
    CArgDef* def = new CArgDef(true);
    if (!def) return nullptr;
    for (int k = 0; k < parts.count(); ++k) {
        auto* node = m_optionNames.findOrInsert(parts[k]);
        if (!node) continue;
        node->value = def;
        // The first name becomes the primary one, which `checkLong` refuses. With the names "g
        // gain", "-g 3" and "--gain=3" are accepted and "--g=3" is an error.
        if (k == 0) def->primaryName = &node->key;
    }
    if (!def->primaryName) {
        delete def;
        return nullptr;
    }
    def->nameUsed = def->primaryName;
    def->type = type;
    def->valueText = defaultText;
    def->helpText = helpText;
    m_options.append(def);
    return def;
}

void CArguments::setArguments(int argc, const char* const* argv)
{
    m_arguments.clear();
    for (int k = 1; k < argc; ++k) m_arguments.addNew().fromUTF8(argv[k]);
}

const CString& CArguments::textOf(const CArgDef* def) const
{
    if (!def) return CString::empty();
    if (def->isOption()) return def->valueText;
    // The index fits the list once `check` has taken the options out; before that it may hit an
    // option. A missing word gives the empty string.
    return def->index < m_arguments.count() ? m_arguments[def->index] : CString::empty();
}

const CArgDef* CArguments::findOption(const CString& name) const
{
    auto* node = m_optionNames.find(name);
    return node ? node->value : nullptr;
}

// ---- Checking ------------------------------------------------------------------------------

CError* CArguments::check()
{
    // A bare call of a program that needs arguments gets the short help, and nothing is parsed.
    if (m_required.count() > 0 && m_arguments.count() == 0) {
        printHelp(false);
        printWrapped("Please specify --help or -h to get the command line information.", false, false);
        return QEL_PASS(nullptr, CString::empty());
    }

    // `position` counts from 1 for messages, while `i` indexes the shrinking list. For "-v in.txt"
    // with a boolean v, the option is taken at position 1 and removed, `i` stays 0, and in.txt
    // becomes required argument 0 at position 2.
    int32_t position = 1;
    int32_t i = 0;
    while (i < m_arguments.count()) {
        CString& a = m_arguments[i];
        a = CString::trim(a);
        CError* e = nullptr;
        if (a.isEmpty() || a.charAt(0) != '-') {
            // Options met so far are gone from the list, so `i` equals the number of required
            // arguments already found.
            if (i >= m_required.count())
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_check_TooManyArguments Too many arguments specified in the "
                                 "command line at position %1.",
                                 positionText(position));
            static_cast<CArgDef*>(m_required[i])->position = position++;
            ++i;
            continue;
        }
        if (a.length() == 1)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CArguments_check_InvalidArgument Invalid argument \"%1\" specified at command "
                             "line position %2.",
                             a, positionText(position));
        // Both calls remove the option at `i` when they take it, so the loop goes on without
        // advancing `i`.
        if (a.charAt(1) == '-')
            e = checkLong(i, position);
        else
            e = checkShort(i, position);
        if (e) return e;
    }

    // The list now holds nothing but required values, so the counts compare directly, and past
    // this test each `index` used below is in range.
    if (m_arguments.count() < m_required.count())
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CArguments_check_NotEnoughArguments Not enough required arguments specified in the "
                         "command line.");

    for (void* p : m_required) {
        CArgDef* def = static_cast<CArgDef*>(p);
        // Clears the whole union, since parsing may write just the flag, just the integer or, for
        // text, nothing.
        def->value.raw = 0;
        if (CError* e = parseArgValue(def->value, m_arguments[def->index], def->type, *def->primaryName, def->position))
            return QEL_PASS(e, CString::empty());
    }
    // Options that were not given are converted as well, from their declared default. A default
    // that does not fit its type therefore fails the check, with position -1 in the message.
    for (void* p : m_options) {
        CArgDef* def = static_cast<CArgDef*>(p);
        def->value.raw = 0;
        if (CError* e = parseArgValue(def->value, def->valueText, def->type, *def->nameUsed, def->position))
            return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* CArguments::checkLong(int32_t& i, int32_t& position)
{
    const CString& a = m_arguments[i];
    CStringArray parts;
    CString::substring(a, 2).split('=', parts, false, true);
    const CString name = parts.isEmpty() ? CString() : CString::trim(parts[0]);

    auto* node = m_optionNames.find(name);
    CArgDef* option = node ? node->value : nullptr;
    // The long form needs a further name of the option: its primary name is refused here, and so
    // is a name shared with a required argument.
    if (!option || name == *option->primaryName || m_requiredNames.find(name))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified at "
                         "command line position %2.",
                         a, positionText(position));
    // "--gain=3" splits into two parts. A boolean may come with one, as in "--loop", which means
    // true; a value with '=' inside it gives three and is refused for every type.
    if (parts.count() > 2 || (option->type != CArgDef::kBool && parts.count() != 2))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at command "
                         "line position %2.",
                         a, positionText(position));
    option->valueText = parts.count() < 2 ? CString("true") : CString::trim(parts[1]);
    return takeOption(option, &node->key, i, position);
}

CError* CArguments::checkShort(int32_t& i, int32_t& position)
{
    const CString& a = m_arguments[i];
    // One character is looked up and the rest of the word is its value: "-g3" gives g the text
    // "3". Flags cannot be joined, so "-ab" with a boolean a ends in the unexpected-value error.
    auto* node = m_optionNames.find(CString::substring(a, 1, 1));
    if (!node)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CArguments_check_InvalidArgumentName Invalid argument name in \"%1\" specified at "
                         "command line position %2.",
                         a, positionText(position));
    CArgDef* option = node->value;
    const CString rest = CString::trim(CString::substring(a, 2));
    if (option->type == CArgDef::kBool) {
        if (!rest.isEmpty())
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CArguments_check_UnexpectedArgValue Unexpected argument value specified in "
                             "\"%1\" at command line position %2.",
                             a, positionText(position));
        option->valueText = "true";
    } else {
        option->valueText = rest;
        if (rest.isEmpty()) {
            if (i + 1 >= m_arguments.count())
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_check_NoArgumentValue No argument value specified in \"%1\" at "
                                 "command line position %2.",
                                 a, positionText(position));
            // The next word is taken whatever it starts with, so "-g -3" gives "-3". It is removed
            // here, and the option itself in `takeOption`, which keeps the value from being
            // counted as a required argument.
            option->valueText = CString::trim(m_arguments[i + 1]);
            m_arguments.remove(i + 1);
        }
    }
    return takeOption(option, &node->key, i, position);
}

CError* CArguments::takeOption(CArgDef* option, const CString* key, int32_t& i, int32_t& position)
{
    // Options start at -1 and a taken one holds 1 or more, so this catches a second use, also
    // through another name, as in "-g 3 --gain=4". The message shows the name used first.
    if (option->position >= 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CArguments_check_RedefinedArgValue Redefining argument \"%1\"'s value at command "
                         "line position %2 is not allowed.",
                         *option->nameUsed, positionText(position));
    // Tested before the option is recorded. Neither the list nor `i` changes on this path, so
    // `check` needs a non-null result to leave its loop.
    if (*key == "h" || *key == "help") {
        printHelp(true);
        return QEL_PASS(nullptr, CString::empty());
    }
    option->nameUsed = key;
    option->position = position++;
    m_arguments.remove(i);
    return nullptr;
}

// Checks `text` against its type and writes a number or flag to `value`. File and folder names are
// normalised in place, so `textOf` later returns the changed form.
CError* CArguments::parseArgValue(CArgDef::Value& value, CString& text, int32_t type, const CString& name,
                                  int32_t position)
{
    const int n = text.length();
    switch (type) {
        case CArgDef::kFileName:
        case CArgDef::kFileNameOrEmpty:
        case CArgDef::kFolderName: {
            for (int k = 0; k < n; ++k)
                if (text.charAt(k) <= 30)
                    return QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CArguments_parseArgValue_InvalidFileChar Argument \"%1\" specified at "
                                     "the command line position %2 contains unallowed characters.",
                                     name, positionText(position));
            // Runs before the slash tests, so a trailing backslash counts as a slash. A folder
            // "a\b" becomes "a/b/", while an empty folder stays empty.
            for (int k = 0; k < n; ++k)
                if (text.charAt(k) == '\\') text.setCharAt(k, '/');
            if (type == CArgDef::kFolderName) {
                if (n > 0 && text.charAt(n - 1) != '/') text.appendChar('/');
                return nullptr;
            }
            if (type == CArgDef::kFileName && n == 0)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_parseArgValue_EmptyFileName File name argument \"%1\" specified "
                                 "at the command line position %2 cannot be empty.",
                                 name, positionText(position));
            if (n > 0 && text.charAt(n - 1) == '/')
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_parseArgValue_SlashFileName File name argument \"%1\" specified "
                                 "at the command line position %2 cannot end with a slash.",
                                 name, positionText(position));
            return nullptr;
        }
        case CArgDef::kCIdentifier: {
            if (n == 0)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_parseArgValue_EmptyCIdent Argument \"%1\" specified at the "
                                 "command line position %2 contains an empty C identifier.",
                                 name, positionText(position));
            if (!isLetter(text.charAt(0)))
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_parseArgValue_CIdentNonAlpha C identifier \"%1\" specified in "
                                 "the \"%2\" argument at the command line position %3 cannot begin with a non-alpha "
                                 "character.",
                                 text, name, positionText(position));
            for (int k = 1; k < n; ++k) {
                const uint32_t c = text.charAt(k);
                if (!isLetter(c) && !(c >= '0' && c <= '9'))
                    return QEL_ERROR(nullptr, CString::empty(),
                                     "@qelstr_CArguments_parseArgValue_InvalidCIdentChar C identifier \"%1\" "
                                     "specified in the \"%2\" argument at the command line position %3 contains "
                                     "unallowed character(s).",
                                     text, name, positionText(position));
            }
            return nullptr;
        }
        case CArgDef::kBool: {
            bool ok = false;
            value.b = CString::toLower(text).toBool(false, &ok);
            if (!ok)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_parseArgValue_InvalidBool Invalid argument \"%1\"'s boolean "
                                 "value \"%2\" specified at the command line position %3.",
                                 name, text, positionText(position));
            return nullptr;
        }
        case CArgDef::kInt: {
            bool ok = false;
            value.i = text.toInt(0, &ok);
            if (!ok)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_parseArgValue_InvalidInt Invalid argument \"%1\"'s integer value "
                                 "\"%2\" specified at the command line position %3.",
                                 name, text, positionText(position));
            return nullptr;
        }
        case CArgDef::kDouble: {
            bool ok = false;
            const double d = text.isWide() ? strToDoubleWide(text.data32(), &ok)
                                           : strToDouble(reinterpret_cast<const char*>(text.data8()), &ok);
            value.d = ok ? d : 0.0;
            if (!ok)
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CArguments_parseArgValue_InvalidDouble Invalid argument \"%1\"'s floating "
                                 "point value \"%2\" specified at the command line position %3.",
                                 name, text, positionText(position));
            return nullptr;
        }
        default:
            // Text and unknown types are accepted as they are, and the value keeps the zero set by
            // `check`.
            return nullptr;
    }
}

// ---- Help text -----------------------------------------------------------------------------

void CArguments::printHelp(bool full)
{
    const CString& bundle = CSystem::getBundlePath();
    const int slash = bundle.findLast("/");
    const CString program = slash >= 0 ? CString::substring(bundle, slash + 1) : bundle;

    int32_t column = 0;
    printWord(program, column, false);
    printWord(CString::concatCStrFirst("(", CString::concat(m_date, ")")), column, false);
    printWord("Copyright (c)", column, false);
    // Skips seven characters, which leaves the year of a date laid out as "Mmm dd yyyy".
    printWord(CString::substring(m_date, 7), column, false);
    printWord(kAuthorText, column, false);
    std::printf("\n\n");

    column = 0;
    printWord("Usage:", column, true);
    printWord(program, column, true);
    for (void* p : m_required)
        printWord(CString::concatCStrFirst("<", CString::concat(*static_cast<CArgDef*>(p)->primaryName, ">")), column,
                  true);
    // The constructor declares help itself, so a count above one means that the caller added
    // options.
    if (m_options.count() > 1) printWord("[options]", column, true);
    std::printf("\n\n");

    printWrapped(m_description, false, true);
    if (!full) return;

    if (m_required.count() > 0) {
        printWrapped(m_required.count() == 1
                         ? "* Required argument:"
                         : "* Required arguments (should be defined in a strict left-to-right order):",
                     false, false);
        for (void* p : m_required) printWrapped(static_cast<CArgDef*>(p)->helpText, true, false);
        std::putchar('\n');
    }
    printWrapped("* Optional arguments (can be defined anywhere in the command line):", false, false);
    for (void* p : m_options) printWrapped(static_cast<CArgDef*>(p)->helpText, true, false);
}

void CArguments::printWrapped(const CString& text, bool indent, bool extraLineFeed)
{
    CStringArray words;
    text.split(' ', words, true, true);
    // Column 0 marks a fresh line, so the first word gets no space before it. The indent applies
    // to the lines that wrapping starts, not to the first one.
    int32_t column = 0;
    for (int k = 0; k < words.count(); ++k) printWord(words[k], column, indent);
    std::putchar('\n');
    if (extraLineFeed) std::putchar('\n');
}

// `column` carries the width used on the current line, and its sign tells whether the last word
// ended in a full stop. A sentence ending at column 15 leaves -15, and the next word then gets two
// spaces instead of one.
void CArguments::printWord(const CString& word, int32_t& column, bool indent)
{
    const int32_t length = word.length();
    if (length == 0) return;
    int32_t separator = 0;
    if (column < 0) {
        separator = 2;
        column = -column;
    } else if (column > 0) {
        separator = 1;
    }
    // A line holds at most 79 characters. At column 74 a four-character word gives 1 + 74 + 4 = 79
    // and fits; five characters reach 80 and wrap.
    if (separator + column + length >= kLineWidth) {
        std::putchar('\n');
        if (indent) std::printf("  ");
        printText(word);
        // A word longer than the line is left for the terminal to break, and the remainder is the
        // column where an 80-column one ends up: 100 characters with the indent give (100 + 2) %
        // 80 = 22.
        column = (length + (indent ? 2 : 0)) % kLineWidth;
    } else {
        for (int32_t k = 0; k < separator; ++k) std::putchar(' ');
        printText(word);
        column += separator + length;
    }
    if (word.charAt(length - 1) == '.') column = -column;
}

}  // namespace qel
