// Command-line model of the framework's tools: declared required arguments and options with
// types and help texts, a check that parses, validates and converts the given arguments, and
// the usage and help text on standard output. One thread uses an object at a time.
#pragma once

#include "Core/CArgDef.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

class CError;

class CArguments {
public:
    // Shown in the banner after the copyright year.
    static constexpr const char* kAuthorText = "Kestrum";
    // Every model answers "-h" and "--help" with the full help.
    static constexpr const char* kHelpNames = "h help";

    // date: a three-letter month, a two-digit day and a four-digit year ("Mar 07 2024").
    CArguments(const CString& description, const CString& date);
    ~CArguments();
    CArguments(const CArguments&) = delete;
    CArguments& operator=(const CArguments&) = delete;

    // Declarations. A required argument takes the next place among the positional ones.
    // An option is given its names separated by blanks: the first is its own name, used as
    // "-x" (one character); the others are long names, used as "--name". The default text
    // must convert by the type, since options never given are converted from it. Null when
    // a name is already taken (or memory runs out).
    CArgDef* addRequired(const CString& name, int32_t type, const CString& helpText);
    CArgDef* addOption(const CString& names, int32_t type, const CString& defaultText, const CString& helpText);

    // The arguments to check (without the program's own name); checking leaves only the
    // positional ones, in order.
    CStringArray& arguments() { return m_arguments; }
    void setArguments(int argc, const char* const* argv);

    // Null when every argument was accepted and converted. A record whose first line is
    // empty means the help was printed and there is nothing more to tell.
    CError* check();
    void printHelp(bool full);

    // After a successful check: the text of a required argument (its place in the
    // arguments list) or an option (its given or default text).
    const CString& textOf(const CArgDef* def) const;
    const CArgDef* required(int i) const { return static_cast<const CArgDef*>(m_required[i]); }
    const CArgDef* option(int i) const { return static_cast<const CArgDef*>(m_options[i]); }
    const CArgDef* findOption(const CString& name) const;

    // Validates and converts one value by its type; file and folder types rewrite the text
    // in place ('\' to '/', a folder's trailing '/').
    static CError* parseArgValue(CArgDef::Value& value, CString& text, int32_t type, const CString& name,
                                 int32_t position);
    // Words of the text wrapped below column 80, from column 0, then a line feed (two with
    // extraLineFeed). Only lines begun by a wrap are indented.
    static void printWrapped(const CString& text, bool indent, bool extraLineFeed);
    // One word with word wrap; a negative column means the previous word ended a sentence.
    static void printWord(const CString& word, int32_t& column, bool indent);

private:
    CError* checkLong(int32_t& i, int32_t& position);
    CError* checkShort(int32_t& i, int32_t& position);
    CError* takeOption(CArgDef* option, const CString* key, int32_t& i, int32_t& position);

    CStringArray m_arguments;
    CString m_description;
    CString m_date;
    CMap<CString, CArgDef*> m_requiredNames;
    CPtrArray m_required;  // owned CArgDef, in command-line order
    CPtrArray m_options;   // owned CArgDef, in declaration order
    CMap<CString, CArgDef*> m_optionNames;
};

}  // namespace qel
