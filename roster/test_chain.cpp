#include "test_chain.h"

#include "draw_chain.h"
#include "draw_record.h"
#include "test_record.h"

#include <cstdint>

TestChainChecked CheckTestRecordChain(const std::string& through, int64_t endAt) {
    TestChainChecked checked;
    auto say = [&](const std::string& text, bool fails) {
        checked.lines.push_back({text, fails});
        if (fails) ++checked.failures;
    };
    const std::string name = TestRecordFileName;
    TestHistory history;
    std::string problem;
    if (!OpenTestHistory(history, name, problem, endAt)) {
        checked.there = true;
        say(problem, true);
        return checked;
    }
    if (history.file < 0 || history.columns.empty()) return checked;
    checked.there = true;
    RecordChain chain;
    StartRecordChain(chain, name, history.chainStart, history.headerEnd, 2);
    chain.record = "record of tests";
    chain.one = "run of tested";
    chain.many = "runs of tested";
    chain.linkName = "the tests recorded at ";
    const size_t fromColumn = history.columns[TestChainFromColumn()];
    const size_t valueColumn = history.columns[TestChainColumn()];
    GenerationLink link;
    bool open = false; // a run's rows are being read
    std::string recordedAt;
    ReadTestRow read;
    while (NextTestRow(history, read, problem)) {
        const CsvRecord& row = history.record;
        if (!open) {
            StartLink(link, TestField(history, TestChainFromColumn()), row.line);
            recordedAt = read.row.recordedAt;
            open = true;
        }
        // The row that carries a chain value ends its run.
        const bool last = !TestField(history, TestChainColumn()).empty();
        AddRowToLink(chain, link, row,
                     {history.stream.recordBytes, history.stream.recordOffset, last, fromColumn,
                      valueColumn});
        if (!last) continue;
        open = false;
        ++checked.runs;
        const std::vector<std::string> problems = FinishLink(chain, link, recordedAt);
        if (!through.empty() && checked.passedAt.empty() && link.value == through)
            checked.passedAt = "the tests recorded at " + recordedAt + ", line " +
                               std::to_string(link.line) + " of " + name;
        if (problems.empty()) continue;
        std::string text = name + ": the tests recorded at " + recordedAt + ", line " +
                           std::to_string(link.line) + ": ";
        for (size_t i = 0; i < problems.size(); ++i)
            text += (i > 0 ? "; " : "") + problems[i];
        say(text, true);
    }
    if (!problem.empty()) say(problem, true);
    if (open && problem.empty())
        say(name + ": its rows from line " + std::to_string(link.line) +
                " end in no chain value: the last run of tested was cut short, or its last row "
                "edited",
            true);
    const size_t lastByte = problem.empty() ? history.stream.bytesRead : chain.nextByte;
    for (const std::string& line : FinishRecordChain(chain, lastByte))
        say(line, true);
    bool unended = false;
    int64_t line = 0;
    if (endAt < 0 && FindUnendedLastLine(history.file, unended, line) && unended)
        say(name + ": " + UnendedLastLineText(line), true);
    checked.lastValue = chain.lastValue;
    if (checked.failures == 0 && checked.runs > 0)
        say(name + ": " + std::to_string(checked.runs) +
                (checked.runs == 1 ? " run of tested" : " runs of tested") + ": verified",
            false);
    for (size_t i = 1; i < TestRecordFiles().size(); ++i)
        say(TestRecordFiles()[i] + ": a record of tests kept apart, of a layout without a chain: "
                                   "not checkable",
            false);
    return checked;
}
