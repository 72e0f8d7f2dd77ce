// termpeek: lists the terms of an energy-profile file and prints chosen
// columns as plain text, one row per saved step, for plotting.
//
//   termpeek FILE | -l FILE      list the column names
//   termpeek I ... FILE          print columns I (0-based) of every row
//   termpeek -p I ... FILE       the same
//
// Everything goes to the standard output. Exit status 0 when the listing or
// printing succeeded, 1 on a usage error or a file that cannot be read.
#include "eneprofile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Text-to-integer like atoi (a word that is no number gives 0), but clamped
// instead of overflowing.
int ToIndex(const char* word)
{
    long v = std::strtol(word, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

bool IsOption(const char* arg, const char* shortopt, const char* longopt)
{
    return std::strcmp(arg, shortopt) == 0 || (longopt && std::strcmp(arg, longopt) == 0);
}

}  // namespace

void printhelp(const char* prog)
{
    std::printf("usage: %s [options] [col] ... <tavir_ene_profile.ene\n", prog);
    std::printf("options: \n");
    std::printf("      -h or --help to print this help page\n");
    std::printf("      -l or --list to print all energy terms name available in the ene file\n");
    std::printf("      -p <i> ... to print #i energy term in the ene file\n");
    std::printf("example: \n");
    std::printf("      %s test.ene           \n\t\t\twill print all energy terms name in the file\n", prog);
    std::printf("      %s -l test.ene        \n\t\t\twill print all energy terms name in the file\n", prog);
    std::printf("      %s 0 1 test.ene       \n\t\t\twill print term #1 and #2 in the file\n", prog);
    std::printf("      %s -p 2 1 test.ene    \n\t\t\twill print term #3 and #2 in the file\n", prog);
}

bool istavirenefile(const char* path)
{
    std::FILE* fp = OpenEneProfileMagic(path);
    if (!fp) return false;
    std::fclose(fp);
    return true;
}

bool printetermsinenefile(const char* path, const char* prog)
{
    EneProfileReader ene;
    if (!ene.OpenHead(path)) return false;
    const int n = ene.Terms();
    std::printf("Total %d terms found in file %s\n", n, path);
    std::printf(" Idx  Name\n");
    std::string name, first, second;
    for (int i = 0; i < n; ++i) {
        if (!ene.ReadName(name)) {
            std::printf("failed to read the name of terms\n");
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

bool printeterms(const char* path, const std::vector<int>& cols)
{
    EneProfileReader ene;
    if (!ene.OpenHead(path)) return false;
    const int n = ene.Terms();
    for (int c : cols) {
        if (c < 0 || c >= n) {
            std::printf("invalid index term %d\n", c);
            return false;
        }
    }

    // (column, place in the request) sorted by column, so that one pass over
    // the names picks every requested one, repeats included
    std::vector<std::pair<int, std::size_t>> wanted;
    for (std::size_t k = 0; k < cols.size(); ++k) wanted.emplace_back(cols[k], k);
    std::sort(wanted.begin(), wanted.end());

    std::printf("# ");
    std::vector<std::string> header(cols.size());
    std::string name;
    std::size_t w = 0;
    for (int i = 0; i < n; ++i) {
        if (!ene.ReadName(name)) {
            std::printf("failed to read the name of terms\n");
            return false;
        }
        for (; w < wanted.size() && wanted[w].first == i; ++w) header[wanted[w].second] = KeptName(name);
    }
    for (const std::string& h : header) std::printf("%s ", h.c_str());
    std::printf("\n");

    std::vector<float> row;
    while (ene.ReadRow(row)) {
        for (int c : cols) std::printf("%g ", static_cast<double>(row[static_cast<std::size_t>(c)]));
        std::printf("\n");
    }
    if (ene.ReadFailed()) {
        std::printf("** failed to read the rows of %s\n", path);
        return false;
    }
    return true;
}

int main(int argc, char** argv)
{
    const char* prog = argv[0] ? argv[0] : "termpeek";
    if (argc < 2) {
        printhelp(prog);
        return 0;
    }
    const char* first = argv[1];
    const char* last = argv[argc - 1];

    if (IsOption(first, "-h", "--help")) {
        printhelp(prog);
        return 1;
    }

    if (IsOption(first, "-l", "--list")) {
        if (argc < 3) {
            std::printf("usage: %s -l <tavir_ene_profile.ene>\n", prog);
            return 1;
        }
        if (!istavirenefile(argv[2])) return 1;
        if (!printetermsinenefile(argv[2], prog)) {
            std::printf("* something wrong, please check the energy profile\n");
            return 1;
        }
        return 0;
    }

    if (IsOption(first, "-p", nullptr)) {
        if (argc < 4 || !istavirenefile(last)) {
            std::printf("usage: %s -p <number> ... <tavir_ene_profile.ene>\n", prog);
            return 1;
        }
        std::vector<int> cols;
        for (int i = 2; i < argc - 1; ++i) cols.push_back(ToIndex(argv[i]));
        return printeterms(last, cols) ? 0 : 1;
    }

    if (argc >= 3 && istavirenefile(last)) {
        std::vector<int> cols;
        for (int i = 1; i < argc - 1; ++i) cols.push_back(ToIndex(argv[i]));
        return printeterms(last, cols) ? 0 : 1;
    }

    // a lone file name lists it; with several arguments whose last is not a
    // profile the check above has already said why
    if (istavirenefile(first)) {
        if (!printetermsinenefile(first, prog)) {
            std::printf("* something wrong, please check the energy profile\n");
            return 1;
        }
        return 0;
    }
    printhelp(prog);
    return 1;
}
