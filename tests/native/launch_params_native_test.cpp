// Launch parameter records built with the machine's own compiler: the
// command-line grammar's table, lengths that lie, the 259-character limits,
// every cut of a valid line and file, every byte value at each position, and
// the parameter file's exact text and round trip.
#include <cstdio>
#include <string>
#include <vector>

#include "native_check.h"
#include "install/launch_params.h"

namespace {

using pnx::CLaunchParams;
using pnx::CmdOption;

// The options of a command line as "name=value|flag|...", or "!" when refused.
std::string Describe(const std::string& text, std::vector<CmdOption>* options = nullptr) {
    std::string out;
    std::size_t pos = 0;
    // ScanOption moves pos past each option it returns, so the loop ends at the end of the text or
    // at the first refusal. A refusal drops the description built so far, but options found before
    // it stay in the caller's vector; callers must test for "!" before using them.
    for (;;) {
        CmdOption o;
        const pnx::OptionScan scan = pnx::ScanOption(text, &pos, &o);
        if (scan == pnx::OptionScan::kRefused) return "!";
        if (scan == pnx::OptionScan::kEnd) return out;
        // Options are appended without clearing the vector, so callers pass an empty one.
        if (options) options->push_back(o);
        if (!out.empty()) out += '|';
        out += o.name;
        if (o.hasValue) out += "=" + o.value;
    }
}

void GrammarTable() {
    const std::string v259(259, 'v');
    struct Case { std::string text, want; };
    // Digits after a name announce how many characters stand between the quotes. In /P8"a"b/c de"
    // the eight characters a"b/c de are taken as they are, inner quote and slash included. Blanks
    // may split the digits: 1 2 before the quote means 12. Without a count the value ends at the
    // next quote and may not hold a line break, while a counted value may. An empty value is
    // described like a flag, as P without an equals sign.
    const Case cases[] = {
        {"/P \"Printer 1\" /R /M \"MX-1\"", "P=Printer 1|R|M=MX-1"},
        {"/P8\"a\"b/c de\" /R", "P=a\"b/c de|R"},
        {"/p \"x\"\t/r", "p=x|r"},
        {"\"C:\\Pro gram\\n.exe\" /A \"C:\\T\\K_S1.tmp\"", "A=C:\\T\\K_S1.tmp"},
        {"\"C:/x/y.exe\" /R", "R"},
        {"/R/M \"x\"", "R|M=x"},
        {"/P \"\" /R", "P|R"},
        {"/P 1 2\"abcdefghijkl\"", "P=abcdefghijkl"},
        {"/P3\"a\nb\"", "P=a\nb"},
        {"/P0\"\"", "P"},
        {"/R\n/S", "R|S"},
        {"", ""},
        {"no options", ""},
        {"/P259\"" + v259 + "\"", "P=" + v259},
        {"/P \"" + v259 + "\"", "P=" + v259},
        // Lengths that lie, are missing their quotes or do not fit.
        {"/P20\"abc\"", "!"},
        {"/P2\"abc\" /R", "!"},
        {"/P3\"abc", "!"},
        {"/P8 /R \"abcdefgh\"", "!"},
        {"/P8", "!"},
        {"/P99999999999999999999999\"a\"", "!"},
        {"/P260\"" + v259 + "v\"", "!"},
        {"/P \"" + v259 + "v\"", "!"},
        // Unterminated quotes.
        {"/P \"abc", "!"},
        {"/P \"ab\ncd\"", "!"},
        {"\"C:\\x.exe /R", "!"},
    };
    for (const Case& c : cases) {
        const std::string got = Describe(c.text);
        CHECK(got == c.want, "[%s]: got [%s], want [%s]", c.text.c_str(), got.c_str(), c.want.c_str());
    }
}

void BuilderRoundTripAndLimits() {
    // The first value holds a quote, a blank and what looks like another option, so it survives
    // only if the builder writes something the scanner does not end at the inner quote.
    const std::vector<CmdOption> tricky = {
        {"P", "Pri\"nter /R \"x", true}, {"R", "", false}, {"M", "a\nb\\c/", true}, {"KPM", "", true},
    };
    std::string line;
    CHECK(pnx::BuildCommandLine(tricky, &line), "tricky values build");
    // KPM went in with an empty value and comes back as a plain flag: the round trip does not keep
    // that difference.
    CHECK(Describe(line) == "P=Pri\"nter /R \"x|R|M=a\nb\\c/|KPM", "round trip: [%s]", line.c_str());

    // The whole line is limited to 259 characters: "/P" + "255" + two quotes + value.
    std::string out = "keep";
    // Two characters for /P, three digits of length, two quotes and 252 characters of value make
    // 259.
    CHECK(pnx::BuildCommandLine({{"P", std::string(252, 'x'), true}}, &out) && out.size() == 259, "259 fits");
    out = "keep";
    // One character more is refused, and the output string must keep its old text.
    CHECK(!pnx::BuildCommandLine({{"P", std::string(253, 'x'), true}}, &out) && out == "keep", "260 refused");
    // A digit in a name would be read back as a length, and a quote, slash, blank or line break
    // would end the name early, so the builder refuses such names.
    for (const char* bad : {"", "P1", "P Q", "P\"", "P/", "P\n"})
        CHECK(!pnx::BuildCommandLine({{bad, "v", true}}, &out), "name [%s] refused", bad);
    // The line would be only 81 characters long, so this refusal comes from a limit on the name
    // itself.
    CHECK(!pnx::BuildCommandLine({{std::string(80, 'N'), "", false}}, &out), "80-character name refused");

    CLaunchParams p;
    CHECK(p.SetCommandLine(std::string(259, ' ')) && !p.SetCommandLine(std::string(260, ' ')), "line limit");
    CHECK(p.CommandLine().size() == 259, "a refused line keeps the stored one");
    // The refused value uses another letter, so a partial overwrite of the stored printer would
    // show.
    CHECK(p.SetParam("P", std::string(259, 'p')) && !p.SetParam("P", std::string(260, 'q')) &&
              p.m_printer == std::string(259, 'p'), "value limit");
}

// Every cut of a valid line is refused or gives the original options, except
// that the last one may have lost its value or the end of its name (a cut
// inside "/BE" or just after "/P"): never a cut value.
void EveryCutOfALine() {
    // The first value contains quotes and /X, so a reader that ended it too early could report an
    // option that was never there.
    const std::vector<CmdOption> options = {
        {"P", "Pro \"gram\" /X", true}, {"BE", "", false}, {"O", "LPT1:", true}, {"R", "", false},
        {"KPM", "k/m", true},
    };
    std::string line;
    CHECK(pnx::BuildCommandLine(options, &line), "build");
    for (std::size_t cut = 0; cut <= line.size(); ++cut) {
        std::vector<CmdOption> got;
        const std::string text = line.substr(0, cut);
        if (Describe(text, &got) == "!") continue;
        bool ok = got.size() <= options.size();
        // The size test above keeps options[i] in range: with more options found than written, ok
        // is already false and the loop does not start.
        for (std::size_t i = 0; ok && i < got.size(); ++i) {
            const CmdOption& a = got[i];
            const CmdOption& b = options[i];
            const bool same = a.name == b.name && a.hasValue == b.hasValue && a.value == b.value;
            // Only the last option found may differ, and only as a flag whose name begins the
            // original one, such as B from a cut inside /BE. A shortened value has hasValue set
            // and therefore fails.
            const bool lastCut = i + 1 == got.size() && !a.hasValue && b.name.compare(0, a.name.size(), a.name) == 0;
            ok = same || lastCut;
        }
        CHECK(ok, "cut at %zu: [%s] -> [%s]", cut, text.c_str(), Describe(text).c_str());
    }
}

// Any byte at any position: a parse that succeeds survives a rebuild
// unchanged, and a value never comes from outside the text.
void EveryByteAtEveryPosition() {
    // The line holds a quoted program path, a counted value, a flag and an uncounted value, so the
    // changed byte falls into each of these forms.
    const std::string line = "\"C:\\a b\\n.exe\" /P3\"a/b\" /R /M \"x y\"";
    for (std::size_t at = 0; at < line.size(); ++at) {
        for (int b = 0; b < 256; ++b) {
            std::string text = line;
            text[at] = static_cast<char>(b);
            std::vector<CmdOption> got;
            if (Describe(text, &got) == "!") continue;
            std::string rebuilt;
            // The scanner can accept names that the builder refuses, and those lines are not
            // rebuilt. The explicit length 17 below counts the zero byte at the end of the set;
            // without it the set would stop before that byte.
            bool usable = true;
            for (const CmdOption& o : got)
                if (o.name.empty() || o.name.find_first_of(std::string("0123456789\" /\t\r\n\0", 17)) != std::string::npos)
                    usable = false;
            for (const CmdOption& o : got)
                CHECK(o.value.size() <= text.size(), "value inside the text at %zu byte %d", at, b);
            if (!usable || !pnx::BuildCommandLine(got, &rebuilt)) continue;
            const std::string again = Describe(rebuilt);
            CHECK(again == Describe(text), "byte %d at %zu: [%s] vs [%s]", b, at, again.c_str(), Describe(text).c_str());
        }
    }
}

void RecordFromCommandLine() {
    CLaunchParams p;
    CHECK(p.SetCommandLine("\"C:\\n.exe\" /P \"LQ 1\" /R /m \"MX\" /F \"K_S1.tmp\" /BE /BH \"h\""), "set");
    CHECK(p.ParseCommandLineOptions(), "parse");
    CHECK(p.m_printer == "LQ 1" && p.m_R == 1 && p.m_model == "MX" && p.m_paramFileName == "K_S1.tmp", "fields");
    CHECK(p.m_BE == 1 && p.m_BH == "h", "BE kept until paired");
    // Without /A there is no kept file: TakeKeptFile returns false and leaves the name given by /F
    // alone.
    CHECK(!p.TakeKeptFile() && p.m_paramFileName == "K_S1.tmp", "no /A: the /F file is read and deleted");
    p.ClearUnpairedBE();
    CHECK(p.m_BE == 0, "BE without BU, BD and BI is cleared");

    CLaunchParams q;
    CHECK(q.SetCommandLine("/A \"C:\\T\\K_S2.tmp\" /BE /BH \"h\" /BU \"u\" /BD \"d\" /BI \"i\""), "set");
    CHECK(q.ParseCommandLineOptions() && q.TakeKeptFile(), "parse /A");
    // TakeKeptFile moves the path: it leaves m_fileName empty and puts the name into
    // m_paramFileName.
    CHECK(q.m_paramFileName == "C:\\T\\K_S2.tmp" && q.m_fileName.empty(), "the /A file becomes the one to read");
    q.ClearUnpairedBE();
    CHECK(q.m_BE == 1, "BE with all four stays");

    // The line starts with two good options and ends with one that announces five characters but
    // has three. The whole line must therefore be scanned before any field is stored, or the
    // printer would already read "after".
    CLaunchParams r;
    r.m_printer = "before";
    CHECK(r.SetCommandLine("/P \"after\" /R /M5\"abc\""), "set");
    CHECK(!r.ParseCommandLineOptions() && r.m_printer == "before" && r.m_R == 0, "a refused line changes nothing");

    CmdOption o;
    // GetCmdOption returns the length of the value, 0 for a flag and -1 for a refused option or an
    // index past the last. The program path is not counted, so index 0 is /P, and the six options
    // end at index 5.
    CHECK(p.GetCmdOption(0, &o) == 4 && o.name == "P" && o.value == "LQ 1", "option 0");
    CHECK(p.GetCmdOption(1, &o) == 0 && o.name == "R", "option 1 is a flag");
    CHECK(p.GetCmdOption(6, &o) == -1 && o.name.empty(), "past the end");
    CHECK(r.GetCmdOption(2, &o) == -1 && o.name.empty(), "refused option");
}

// Sets each field that SameRecord compares to something other than its default, so a field lost on
// the way through the file shows up. The printer name holds quotes and /R to test that a value is
// not taken apart.
CLaunchParams FullRecord() {
    CLaunchParams p;
    p.m_printer = "LQ \"one\" /R";
    p.m_driver = "Drv";
    p.m_port = "USB001";
    p.m_model = "MX-1";
    p.m_J = "j";
    p.m_S = p.m_R = p.m_E = p.m_U = p.m_C = p.m_BE = 1;
    p.m_BH = "h";
    p.m_BU = "u";
    p.m_BD = "d";
    p.m_BI = "i";
    p.m_BN = "n";
    p.m_KPM = "k";
    return p;
}

// Leaves out m_fileName and m_paramFileName, which FullRecord does not set either. A new field of
// the record has to be added to both functions, or the round trip would not notice its loss.
bool SameRecord(const CLaunchParams& a, const CLaunchParams& b) {
    return a.m_printer == b.m_printer && a.m_driver == b.m_driver && a.m_port == b.m_port && a.m_model == b.m_model &&
           a.m_J == b.m_J && a.m_S == b.m_S && a.m_R == b.m_R && a.m_E == b.m_E && a.m_U == b.m_U && a.m_C == b.m_C &&
           a.m_BE == b.m_BE && a.m_BH == b.m_BH && a.m_BU == b.m_BU && a.m_BD == b.m_BD && a.m_BI == b.m_BI &&
           a.m_BN == b.m_BN && a.m_KPM == b.m_KPM;
}

void ParamFile() {
    CLaunchParams p;
    p.m_printer = "LQ 1";
    p.m_port = "LPT1:";
    p.m_model = "MX";
    p.m_R = 1;
    std::string text;
    CHECK(p.FormatParamFile(&text), "format");
    // Each option has its own line ending in CR LF, fields that were not set produce no line, and
    // the port comes before the model.
    CHECK(text == "/P \"LQ 1\"\r\n/O \"LPT1:\"\r\n/M \"MX\"\r\n/R\r\n", "four lines: [%s]", text.c_str());

    const CLaunchParams full = FullRecord();
    CHECK(full.FormatParamFile(&text), "format full");
    CLaunchParams back;
    CHECK(back.ReadParamText(text) && SameRecord(back, full), "round trip");

    CLaunchParams lf;
    // /A fills m_fileName here, as it does from the command line. Lines without an option and
    // unknown names are skipped and do not refuse the text.
    CHECK(lf.ReadParamText("junk\n/p \"x\"\n/A \"K_S9.tmp\"\n/Z \"ignored\"\n/r\n") && lf.m_printer == "x" &&
              lf.m_R == 1 && lf.m_fileName == "K_S9.tmp", "LF lines, any case, /A, unknown names");

    // The three texts lack the last line end, the closing quote, and the closing quote on the
    // second line only. The last one shows that the good first line is not stored either: the
    // printer stays empty and the port keeps its old value.
    for (const char* bad : {"/P \"x\"", "/P \"x\r\n", "/P \"x\"\r\n/M \"unterminated\r\n"}) {
        CLaunchParams q;
        q.m_port = "keep";
        CHECK(!q.ReadParamText(bad) && q.m_port == "keep" && q.m_printer.empty(), "refused [%s]", bad);
    }
    CLaunchParams broken = full;
    // The file gives each option one line, so a value with a line break would be split in two when
    // read back.
    broken.m_model = "a\r\nb";
    CHECK(!broken.FormatParamFile(&text), "a line break in a value is refused");

    // Every cut of a valid file is refused or gives each field whole or not at all.
    CHECK(full.FormatParamFile(&text), "format full");
    // A cut inside a line leaves that line without its end, which refuses the whole text; a cut
    // between lines only leaves out the later fields.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        CLaunchParams q;
        if (!q.ReadParamText(text.substr(0, cut))) continue;
        const std::string* got[] = {&q.m_printer, &q.m_port, &q.m_model, &q.m_KPM, &q.m_BN};
        const std::string* want[] = {&full.m_printer, &full.m_port, &full.m_model, &full.m_KPM, &full.m_BN};
        for (int i = 0; i < 5; ++i)
            CHECK(got[i]->empty() || *got[i] == *want[i], "cut at %zu: [%s]", cut, got[i]->c_str());
    }
    // Any byte at any position of a small file: a file that reads writes back
    // to a text that reads to the same record.
    const std::string small = "/P \"a\"b\"\r\n/R\r\n";
    for (std::size_t at = 0; at < small.size(); ++at)
        for (int b = 0; b < 256; ++b) {
            std::string t = small;
            t[at] = static_cast<char>(b);
            CLaunchParams q;
            if (!q.ReadParamText(t)) continue;
            std::string again;
            // A record the writer refuses has no second text to compare, so it is skipped.
            if (!q.FormatParamFile(&again)) continue;
            CLaunchParams r;
            // The records are compared, not the texts: a changed byte can turn /P into /p, which
            // reads the same but is written back as /P.
            CHECK(r.ReadParamText(again) && SameRecord(q, r), "byte %d at %zu", b, at);
        }
}

void OwnFileNames() {
    struct Case { const char* path; const char* dir; bool want; };
    // A name passes as K_S, one to eight hexadecimal digits and .tmp, in any case. The file must
    // lie directly in the folder, so both a subfolder and a step up through .. are refused, and
    // the folder must be given with its closing backslash.
    const Case cases[] = {
        {"C:\\T\\K_S1A2F.tmp", "C:\\T\\", true},
        {"c:\\t\\k_s1a2f.TMP", "C:\\T\\", true},
        {"C:\\T\\K_S12345678.tmp", "C:\\T\\", true},
        {"C:\\T\\K_S123456789.tmp", "C:\\T\\", false},
        {"C:\\T\\K_S.tmp", "C:\\T\\", false},
        {"C:\\T\\K_SG1.tmp", "C:\\T\\", false},
        {"C:\\T\\K_S1.tmp.exe", "C:\\T\\", false},
        {"C:\\T\\sub\\K_S1.tmp", "C:\\T\\", false},
        {"C:\\T\\..\\K_S1.tmp", "C:\\T\\", false},
        {"C:\\Users\\me\\Documents\\thesis.doc", "C:\\T\\", false},
        {"K_S1.tmp", "", false},
        {"C:\\T\\K_S1.tmp", "C:\\T", false},
    };
    for (const Case& c : cases)
        CHECK(pnx::IsParamFileIn(c.path, c.dir) == c.want, "[%s] in [%s]", c.path, c.dir);
}

}  // namespace

// Each test builds its own records, so their order does not matter.
int main() {
    GrammarTable();
    BuilderRoundTripAndLimits();
    EveryCutOfALine();
    EveryByteAtEveryPosition();
    RecordFromCommandLine();
    ParamFile();
    OwnFileNames();
    return nativetest::Finish("launch_params_native_test");
}
