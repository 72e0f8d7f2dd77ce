// termpeek: lists the terms of an energy-profile file and prints chosen
// columns as plain text, one row per saved step, for plotting.
//
//   termpeek FILE | -l FILE      list the column names
//   termpeek COL ... FILE        print columns COL of every row; a column is a
//   termpeek -p COL ... FILE     0-based index or the name of a term
//
// The help, the listing and the columns go to the standard output; every
// failure says why on a line that begins "** " on the standard error stream
// (with the usage or the term names that help), as does the notice that a
// FIFO waits for its writer, so that nothing of it mixes with the columns.
// Exit status 0 when the help, the listing or the printing succeeded, 1 on a
// usage error, an unknown option or column, or a file that cannot be read
// (a row out of the row layout too, after the rows before it).
#include "eneprofile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <strings.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// names shown in the header line and the hint are cut to this many characters
const std::size_t kKeptNameChars = 128;

std::string KeptName(const std::string& name)
{
    // cut at the first zero byte as well: the name is printed as a text
    std::string s(name.c_str());
    if (s.size() > kKeptNameChars) s.resize(kKeptNameChars);
    return s;
}

// A column index typed as a whole number (sign allowed), clamped to the int
// range instead of overflowing; false when the word is not a whole number.
bool ParseIndex(const char* word, int& index)
{
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(word, &end, 10);
    if (end == word || *end != '\0') return false;
    if (v > INT_MAX || (errno == ERANGE && v > 0)) v = INT_MAX;
    if (v < INT_MIN || (errno == ERANGE && v < 0)) v = INT_MIN;
    index = static_cast<int>(v);
    return true;
}

// A term named by the word: the exact name first, else the one name that
// equals it ignoring case; -1 when there is none (or more than one).
int FindTerm(const std::vector<std::string>& names, const std::string& word)
{
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == word) return static_cast<int>(i);
    int found = -1;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].size() != word.size() || strncasecmp(names[i].c_str(), word.c_str(), word.size()) != 0) continue;
        if (found >= 0) return -1;
        found = static_cast<int>(i);
    }
    return found;
}

bool IsOption(const char* arg, const char* shortopt, const char* longopt)
{
    return std::strcmp(arg, shortopt) == 0 || (longopt && std::strcmp(arg, longopt) == 0);
}

}  // namespace

void printhelp(const char* prog)
{
    std::printf("usage: %s [-l] <tavir_ene_profile.ene>\n", prog);
    std::printf("       %s [-p] <col> ... <tavir_ene_profile.ene>\n", prog);
    std::printf("options: \n");
    std::printf("      -h or --help to print this help page\n");
    std::printf("      -l or --list to print all energy terms name available in the ene file\n");
    std::printf("      -p <col> ... to print energy terms of the ene file, each <col> a number\n"
                "                   counted from 0 or a term name as the listing shows it\n");
    std::printf("example: \n");
    std::printf("      %s test.ene           \n\t\t\twill print all energy terms name in the file\n", prog);
    std::printf("      %s -l test.ene        \n\t\t\twill print all energy terms name in the file\n", prog);
    std::printf("      %s 0 1 test.ene       \n\t\t\twill print term #1 and #2 in the file\n", prog);
    std::printf("      %s -p 2 1 test.ene    \n\t\t\twill print term #3 and #2 in the file\n", prog);
    std::printf("      %s Potential test.ene \n\t\t\twill print the term named Potential\n", prog);
}

// The listing of a profile whose magic ene has read (EneProfileReader::OpenMagic).
bool printetermsinenefile(EneProfileReader& ene, const char* path, const char* prog)
{
    if (!ene.ReadHead(path)) return false;
    const int n = ene.Terms();
    std::printf("Total %d terms found in file %s\n", n, path);
    std::printf(" Idx  Name\n");
    std::string name, first, second;
    for (int i = 0; i < n; ++i) {
        if (!ene.ReadName(name)) {
            Complain("** failed to read the name of terms\n");
            return false;
        }
        std::printf(" %3d  %s\n", i, name.c_str());
        if (i == 0) first = KeptName(name);
        if (i == 1) second = KeptName(name);
    }
    std::printf("Please try command:\n\t%s 0 1 %s > term12.txt  \n"
                "  to extract 1st term \"%s\" and 2nd term \"%s\" to file term12.txt\n",
                prog, path, first.c_str(), second.c_str());
    return true;
}

namespace {

// Reads all n term names; false (with the message) on a short read.
bool ReadNames(EneProfileReader& ene, int n, std::vector<std::string>& names)
{
    names.assign(static_cast<std::size_t>(n), std::string());
    for (std::string& name : names) {
        if (!ene.ReadName(name)) {
            Complain("** failed to read the name of terms\n");
            return false;
        }
    }
    return true;
}

// Turns the typed columns into indices: whole numbers as they are, other
// words by term name. A word that is neither fails with the list of names.
bool ResolveColumns(const std::vector<const char*>& words, const std::vector<std::string>& names,
                    const char* path, std::vector<int>& cols)
{
    cols.clear();
    for (const char* w : words) {
        int c;
        if (ParseIndex(w, c)) {
            cols.push_back(c);
            continue;
        }
        c = FindTerm(names, w);
        if (c < 0) {
            Complain("** column \"%s\" is neither a number nor a term of %s; its terms are:\n", w, path);
            for (std::size_t i = 0; i < names.size(); ++i) Complain(" %3zu  %s\n", i, names[i].c_str());
            return false;
        }
        cols.push_back(c);
    }
    return true;
}

}  // namespace

// The columns of a profile whose magic ene has read.
bool printeterms(EneProfileReader& ene, const char* path, const std::vector<const char*>& words)
{
    if (!ene.ReadHead(path)) return false;
    const int n = ene.Terms();
    // whole numbers are checked before any name is read
    for (const char* w : words) {
        int c;
        if (ParseIndex(w, c) && (c < 0 || c >= n)) {
            Complain("** invalid index term %d\n", c);
            return false;
        }
    }
    std::vector<std::string> names;
    std::vector<int> cols;
    if (!ReadNames(ene, n, names) || !ResolveColumns(words, names, path, cols)) return false;

    std::printf("# ");
    for (int c : cols) std::printf("%s ", KeptName(names[static_cast<std::size_t>(c)]).c_str());
    std::printf("\n");

    std::vector<float> row;
    ene.StartRows();
    while (ene.ReadRow(row)) {
        for (int c : cols) std::printf("%g ", static_cast<double>(row[static_cast<std::size_t>(c)]));
        std::printf("\n");
    }
    if (ene.TellBrokenRow(path)) return false;
    if (ene.ReadFailed()) {
        Complain("** failed to read the rows of %s\n", path);
        return false;
    }
    if (!ene.TellEndedRow(path)) ene.TellCutRow(path);
    return true;
}

// A word that starts with '-' and is not a (negative) number.
static bool LooksLikeOption(const char* arg)
{
    int dummy;
    return arg[0] == '-' && arg[1] != '\0' && !ParseIndex(arg, dummy);
}

static int ListTerms(const char* path, const char* prog)
{
    EneProfileReader ene;
    if (!ene.OpenMagic(path)) return 1;
    if (!printetermsinenefile(ene, path, prog)) {
        Complain("* something wrong, please check the energy profile\n");
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    const char* prog = argv[0] ? argv[0] : "termpeek";
    if (argc < 2 || IsOption(argv[1], "-h", "--help")) {
        printhelp(prog);
        return 0;
    }
    const char* first = argv[1];
    const char* last = argv[argc - 1];

    if (IsOption(first, "-l", "--list")) {
        if (argc < 3) {
            Complain("** -l names no energy profile\n");
            Complain("usage: %s -l <tavir_ene_profile.ene>\n", prog);
            return 1;
        }
        return ListTerms(argv[2], prog);
    }

    // the profile is opened once (a FIFO gives its bytes to one reader)
    EneProfileReader ene;
    int from = 1;
    if (IsOption(first, "-p", nullptr)) {
        if (argc < 4 || !ene.OpenMagic(last)) {
            // a file that is no profile has said so
            if (argc < 4) Complain("** -p needs one or more columns and an energy profile\n");
            Complain("usage: %s -p <col> ... <tavir_ene_profile.ene>\n", prog);
            return 1;
        }
        from = 2;
    } else if (LooksLikeOption(first)) {
        Complain("** unknown option %s\n", first);
        Complain("usage: %s [-l] <tavir_ene_profile.ene>\n", prog);
        Complain("       %s [-p] <col> ... <tavir_ene_profile.ene>\n", prog);
        return 1;
    } else if (argc == 2) {
        return ListTerms(first, prog);
    } else if (!ene.OpenMagic(last)) {
        // its message is out; the other arguments are columns, not files
        return 1;
    }
    std::vector<const char*> words(argv + from, argv + argc - 1);
    return printeterms(ene, last, words) ? 0 : 1;
}
