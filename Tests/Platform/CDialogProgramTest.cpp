// The chooser programs' argument vectors: each name, filter and folder one argument of its
// own, quotes, blanks and non-ASCII letters unchanged, the save question of each program and
// the multiple selection separated by lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Platform/CDialogProgram.h"

using namespace qel;

namespace {

// Turns a CString into UTF-8 bytes so that gtest can compare and print it against plain literals.
std::string argText(const CString& s)
{
    CByteBuffer b;
    s.toUTF8(b);
    // The string is built from a bare pointer and so ends at the first NUL: the conversion has to
    // leave a terminator in the buffer, and anything behind an embedded NUL would be lost from the
    // comparison.
    return std::string(reinterpret_cast<const char*>(b.data()));
}

CString fromUtf8Text(const char* text)
{
    CString s;
    s.fromUTF8(text);
    return s;
}

// Builds the vector for one program and copies it out in order. The program's own path is expected
// back as element 0, so each expected list starts with it.
std::vector<std::string> argsFor(const char* program, const CDialogProgram::CRequest& request)
{
    CStringArray argv;
    CDialogProgram::buildArguments(CString(program), request, argv);
    std::vector<std::string> out;
    for (int i = 0; i < argv.count(); ++i) out.push_back(argText(argv[i]));
    return out;
}

// The extension and description lists run in parallel: entry 0 of one belongs to entry 0 of the
// other. Folder "." with an empty name is the request without a preset location, for which zenity
// gets no --filename while kdialog still gets ".".
CDialogProgram::CRequest presetRequest(int32_t mode, const char* folder, const char* name)
{
    CDialogProgram::CRequest r;
    r.mode = mode;
    r.folder = fromUtf8Text(folder);
    r.fileName = fromUtf8Text(name);
    r.filterExtensions.addCStr("cpf");
    r.filterDescriptions.addCStr("Compressed preset files");
    return r;
}

}  // namespace

TEST(DialogProgramArguments, EveryProgramAndModeGetsItsOwnVector)
{
    // Characters a shell would interpret, plus multi-byte letters. The expected vectors hold them
    // without any escaping, so an added quote or backslash would fail the comparison.
    const char* name = "Mine \"quoted\" 'x' $HOME `id` ; Prés€t.cpf";
    struct Case {
        const char* program;
        CDialogProgram::CRequest request;
        std::vector<std::string> expected;
    };
    // The folder has no trailing slash and the name is empty, yet "/tmp/a b/" is expected, which
    // marks it as a folder to start in. The folder request below passes "/tmp/" and must not gain
    // a second slash, and its name is dropped.
    CDialogProgram::CRequest multi = presetRequest(CDialogProgram::kOpen, "/tmp/a b", "");
    multi.multiSelect = true;
    // The window says what it is for; without a title it would be named after the program.
    CDialogProgram::CRequest titled = presetRequest(CDialogProgram::kOpen, ".", "");
    titled.title = fromUtf8Text("Load préset \"x\" $HOME");
    const std::vector<Case> cases = {
        {"/usr/bin/zenity",
         presetRequest(CDialogProgram::kSave, "/tmp/a b/ü", name),
         {"/usr/bin/zenity", "--file-selection", "--save", "--confirm-overwrite",
          std::string("--filename=/tmp/a b/ü/") + name,
          "--file-filter=Compressed preset files (*.cpf) | *.cpf"}},
        {"/usr/bin/zenity",
         presetRequest(CDialogProgram::kOpen, ".", ""),
         {"/usr/bin/zenity", "--file-selection", "--file-filter=Compressed preset files (*.cpf) | *.cpf"}},
        {"/usr/bin/zenity", multi,
         {"/usr/bin/zenity", "--file-selection", "--multiple", "--separator=\n", "--filename=/tmp/a b/",
          "--file-filter=Compressed preset files (*.cpf) | *.cpf"}},
        {"/usr/bin/zenity",
         presetRequest(CDialogProgram::kFolder, "/tmp/", "ignored"),
         {"/usr/bin/zenity", "--file-selection", "--directory", "--filename=/tmp/"}},
        {"/opt/kde/kdialog",
         presetRequest(CDialogProgram::kSave, "/tmp/a b", name),
         {"/opt/kde/kdialog", "--getsavefilename", std::string("/tmp/a b/") + name, "Compressed preset files (*.cpf)"}},
        {"/opt/kde/kdialog", multi,
         {"/opt/kde/kdialog", "--multiple", "--separate-output", "--getopenfilename", "/tmp/a b/",
          "Compressed preset files (*.cpf)"}},
        {"/opt/kde/kdialog",
         presetRequest(CDialogProgram::kFolder, ".", ""),
         {"/opt/kde/kdialog", "--getexistingdirectory", "."}},
        {"/usr/bin/zenity", titled,
         {"/usr/bin/zenity", "--file-selection", "--file-filter=Compressed preset files (*.cpf) | *.cpf",
          "--title=Load préset \"x\" $HOME"}},
        {"/opt/kde/kdialog", titled,
         {"/opt/kde/kdialog", "--getopenfilename", ".", "Compressed preset files (*.cpf)", "--title",
          "Load préset \"x\" $HOME"}},
    };
    // Several cases share a program, so the index in the message tells which one failed.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(argsFor(cases[i].program, cases[i].request), cases[i].expected) << "case " << i;
}

// zenity splits a filter at the bar into a name and its patterns, so a bar inside the description
// has to be replaced, here by a slash.
TEST(DialogProgramArguments, ABarInADescriptionDoesNotStartThePatterns)
{
    CDialogProgram::CRequest r = presetRequest(CDialogProgram::kOpen, ".", "");
    // Only the descriptions are replaced; the one extension stays, so the lists still pair up.
    r.filterDescriptions.clear();
    r.filterDescriptions.addCStr("Banks | presets");
    const std::vector<std::string> args = argsFor("zenity", r);
    EXPECT_EQ(args.back(), "--file-filter=Banks / presets (*.cpf) | *.cpf");
}

// What a chooser prints is taken as paths only where it is one: a warning GTK writes to the
// same stream, an empty line, a carriage return or a NUL byte never becomes a file name.
TEST(DialogProgramOutput, OnlyAbsolutePathsAreTaken)
{
    struct Case {
        const char* what;
        std::string output;
        std::vector<std::string> paths;
    };
    // The NUL case passes its length, 10, because a string built from the literal alone would end
    // at the NUL. Its first line must vanish whole rather than be cut to "/a/x". The bytes c0 80
    // and c0 8a are overlong forms of NUL and line feed, which a lenient decoder would turn into
    // the real characters; those lines are dropped too and only "/c" remains.
    const Case cases[] = {
        {"one path", "/home/u/a.cpf\n", {"/home/u/a.cpf"}},
        {"no final line feed", "/home/u/a.cpf", {"/home/u/a.cpf"}},
        {"separate lines", "/a/1.wav\n/a/2 b.wav\n", {"/a/1.wav", "/a/2 b.wav"}},
        {"carriage returns", "/a/1.wav\r\n/a/2.wav\r\n", {"/a/1.wav", "/a/2.wav"}},
        {"empty lines", "\n\n/a/x\n\n", {"/a/x"}},
        {"a warning before the answer", "Gtk-Message: 10:00: GtkDialog mapped without a transient parent\n/a/x\n", {"/a/x"}},
        {"a relative name", "a.cpf\n", {}},
        {"a NUL byte", std::string("/a/x\0y\n/b\n", 10), {"/b"}},
        {"an overlong NUL and line feed", "/a/\xc0\x80x\n/a/\xc0\x8ay\n/c\n", {"/c"}},
        {"UTF-8 names", "/h/\xc3\xa9t\xc3\xa9.cpf\n", {"/h/\xc3\xa9t\xc3\xa9.cpf"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        CByteBuffer output;
        // Appended by size, so embedded NULs reach the parser and no terminator is added: the last
        // line may simply end with the buffer.
        output.appendBytes(c.output.data(), int32_t(c.output.size()));
        CStringArray paths;
        CDialogProgram::parseOutput(output, paths);
        std::vector<std::string> got;
        for (int i = 0; i < paths.count(); ++i) got.push_back(argText(paths[i]));
        EXPECT_EQ(got, c.paths) << c.what;
    }
}

// Extensions with the same description merge into one filter, placed where that description first
// appears: "Audio files" stands at positions 0 and 3, so aiff and wav share the first filter after
// the combined one.
TEST(DialogProgramArguments, KindsOfFilesAreOneFilterEachAfterOneForEveryKind)
{
    CDialogProgram::CRequest r;
    r.mode = CDialogProgram::kOpen;
    for (const char* ext : {"aiff", "aspc", "csv", "wav"}) r.filterExtensions.addCStr(ext);
    for (const char* d : {"Audio files", "Spectrum files", "Comma-separated values file", "Audio files"})
        r.filterDescriptions.addCStr(d);
    const std::vector<std::string> zenity = argsFor("zenity", r);
    // Three distinct descriptions and the combined filter make four arguments, expected at the end
    // of the vector.
    EXPECT_EQ(std::vector<std::string>(zenity.end() - 4, zenity.end()),
              (std::vector<std::string>{"--file-filter=All supported files (*.aiff *.aspc *.csv *.wav) | *.aiff *.aspc *.csv *.wav",
                                        "--file-filter=Audio files (*.aiff *.wav) | *.aiff *.wav",
                                        "--file-filter=Spectrum files (*.aspc) | *.aspc",
                                        "--file-filter=Comma-separated values file (*.csv) | *.csv"}));
    // kdialog takes all filters as a single argument with one filter per line, so the last element
    // holds the whole list.
    EXPECT_EQ(argsFor("kdialog", r).back(),
              "All supported files (*.aiff *.aspc *.csv *.wav)\nAudio files (*.aiff *.wav)\nSpectrum files (*.aspc)\n"
              "Comma-separated values file (*.csv)");
    // A file to save is of the kind its filter says: no filter of all kinds.
    r.mode = CDialogProgram::kSave;
    const std::vector<std::string> save = argsFor("zenity", r);
    EXPECT_EQ(save.back(), "--file-filter=Comma-separated values file (*.csv) | *.csv");
    // Searches the whole vector, since the check of the last element would not notice a combined
    // filter placed earlier.
    EXPECT_EQ(std::count_if(save.begin(), save.end(), [](const std::string& a) { return a.find("All supported") != std::string::npos; }), 0);
}
