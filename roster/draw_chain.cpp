#include "draw_chain.h"

#include "csv.h"
#include "draw_record.h"
#include "pool_copy.h"
#include "selection.h"
#include "sha256.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// The first 16 hex digits of a chain value as a number, for telling later
// which generation another goes on from; 0 for a text that is no value.
uint64_t KeyOf(std::string_view value) {
    uint64_t key = 0;
    if (!IsChainValue(value)) return 0;
    (void)std::from_chars(value.data(), value.data() + 16, key, 16);
    return key;
}

std::string LineText(int line) { return "line " + std::to_string(line); }

// A field of a row, "" when the row has too few.
std::string_view FieldOf(const CsvRecord& row, size_t column) {
    return column < row.fields.size() ? std::string_view(row.fields[column]) : std::string_view();
}

// A row's bytes as its chain value is made of them: its line end as CR LF,
// also where the file was saved with LF alone, which the program reads the
// same.
template <class Add> void AddRowBytes(std::string_view row, Add add) {
    if (row.ends_with('\n') && !row.ends_with("\r\n")) {
        add(row.substr(0, row.size() - 1));
        add(std::string_view("\r\n"));
        return;
    }
    add(row);
}

// The bytes of a row with the fields given replaced, each by its text.
struct Replacement {
    size_t column;
    std::string_view text;
};
std::string Replaced(std::string_view row, std::vector<Replacement> replacements) {
    std::sort(replacements.begin(), replacements.end(),
              [](const Replacement& a, const Replacement& b) { return a.column < b.column; });
    std::string bytes;
    size_t at = 0;
    for (const Replacement& replacement : replacements) {
        size_t begin = 0, end = 0;
        if (!FindCsvField(row, replacement.column, begin, end)) continue;
        bytes.append(row.substr(at, begin - at)).append(replacement.text);
        at = end;
    }
    return bytes.append(row.substr(at));
}

// Whether the generation's rows, read again from the file, would have its
// chain value had their start state been recorded as given: then the
// record said "given" when the value was made, and "system" stands there
// since. Only a link that is broken is looked at so, once.
bool ChainSaysGiven(const RecordChain& chain, const GenerationLink& link) {
    const int file = open(chain.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return false;
    bool given = lseek(file, static_cast<off_t>(link.begin), SEEK_SET) >= 0;
    CsvStream stream = CsvFileStream(file);
    Sha256 hash;
    AddToSha256(hash, link.from.data(), link.from.size());
    static const size_t source = ColumnOf("random_source");
    CsvRecord record;
    std::string problem;
    size_t at = link.begin;
    while (given && at < link.end &&
           ReadCsvStreamRecord(stream, record, problem) == CsvResult::Record) {
        const std::string_view bytes = stream.recordBytes;
        at = link.begin + stream.recordOffset + bytes.size();
        given = FieldOf(record, source) == "system";
        std::vector<Replacement> replacements{{source, "given"}};
        if (at == link.end) replacements.push_back({ChainValueColumn(), ""});
        AddRowBytes(Replaced(bytes, replacements),
                    [&](std::string_view part) { AddToSha256(hash, part.data(), part.size()); });
    }
    close(file);
    return given && at == link.end && Sha256Hex(hash) == link.value;
}

// What a generation whose link is broken goes on from, said from what the
// whole file's chain says: a copy of a generation before it, a generation
// after it (the generations were moved), a value a later generation goes on
// from too (it and those up to that one were put in), one before the
// generation before it (those between were put in), or one the file does
// not hold (one was deleted).
std::string BrokenLinkKind(const RecordChain& chain, size_t j) {
    const std::vector<KeptLink>& links = chain.links;
    const KeptLink& link = links[j];
    const std::string& one = chain.one;
    const std::string& many = chain.many;
    const uint64_t expected = j == 0 ? KeyOf(chain.start) : links[j - 1].value;
    std::unordered_map<uint64_t, size_t> byValue; // the first link of each value
    for (size_t k = 0; k < links.size(); ++k)
        if (links[k].value != 0) byValue.emplace(links[k].value, k);
    if (auto copy = byValue.find(link.value); copy != byValue.end() && copy->second < j)
        return "it was put in: it is a copy of the " + one + " at " +
               LineText(links[copy->second].line);
    auto from = byValue.find(link.from);
    if (link.from != 0 && from != byValue.end() && from->second > j)
        return "the " + many + " were moved: it goes on from the " + one + " at " +
               LineText(links[from->second].line) + ", which comes after it";
    for (size_t m = j + 1; m < links.size(); ++m)
        if (expected != 0 && links[m].from == expected)
            return "it was put in" +
                   (m == j + 1
                        ? std::string()
                        : " with the " + many + " after it up to " + LineText(links[m - 1].line)) +
                   ": the " + one + " at " + LineText(links[m].line) +
                   " goes on from the one before it";
    if (j > 0 && link.from != 0 && link.from == KeyOf(chain.start))
        return "the " + many + " above it were put in: it goes on from the file's start value";
    if (link.from != 0 && from != byValue.end() && from->second + 1 < j)
        return "the " + many + " between it and the one it goes on from, at " +
               LineText(links[from->second].line) + ", were put in";
    if (j == 0)
        return "it goes on from a value the file does not hold: the " + many +
               " before it were deleted, or the file's start value was changed";
    return "a " + one + " before it was deleted: it goes on from one that the file no longer holds";
}

} // namespace

void StartRecordChain(RecordChain& chain, const std::string& name, const std::string& start,
                      size_t headerEnd, int firstLine) {
    chain = RecordChain{};
    chain.name = name;
    chain.start = start;
    chain.expected = chain.start;
    chain.nextByte = headerEnd;
    chain.lastLine = firstLine - 1;
}

void StartRecordChain(RecordChain& chain, const DrawHistory& history) {
    StartRecordChain(chain, history.name, history.chainStart, history.headerEnd,
                     history.headerLine);
}

void StartLink(GenerationLink& link, const std::string& from, int line) {
    link.from = from;
    link.value.clear();
    link.edited.clear();
    link.line = line;
    StartChainLink(link.hash, link.from);
}

void StartLink(RecordChain&, GenerationLink& link, const RecordedGeneration& generation) {
    StartLink(link,
              ChainFromColumn() < generation.head.size() ? generation.head[ChainFromColumn()]
                                                         : std::string(),
              generation.line);
}

void AddRowToLink(RecordChain& chain, GenerationLink& link, const CsvRecord& row,
                  const LinkRow& place) {
    const std::string_view bytes = place.bytes;
    auto edited = [&](std::string why) {
        if (link.edited.empty()) link.edited = std::move(why);
    };
    if (row.line == link.line) link.begin = place.offset;
    // The rows follow one another: what stands between them is empty lines.
    if (place.offset != chain.nextByte)
        edited("an empty line stands above " + LineText(row.line) + ", where Kelvorin writes none");
    chain.nextByte = place.offset + bytes.size();
    link.end = chain.nextByte;
    link.lastLine = row.line;
    if (row.line != link.line && !FieldOf(row, place.fromColumn).empty())
        edited(LineText(row.line) + " holds the value a chain goes on from, which only a " +
               chain.one + "'s first row holds");
    if (!place.last) {
        if (!FieldOf(row, place.valueColumn).empty())
            edited(LineText(row.line) + " holds a chain value, which only a " + chain.one +
                   "'s last row holds");
        AddRowBytes(bytes, [&](std::string_view part) { AddToChainLink(link.hash, part); });
        return;
    }
    link.value = FieldOf(row, place.valueColumn);
    if (!IsChainValue(link.value))
        edited("its last row, " + LineText(row.line) + ", holds no chain value");
    size_t begin = 0, end = 0;
    if (!FindCsvField(bytes, place.valueColumn, begin, end)) begin = end = bytes.size();
    AddToChainLink(link.hash, bytes.substr(0, begin));
    AddRowBytes(bytes.substr(end), [&](std::string_view part) { AddToChainLink(link.hash, part); });
}

void AddRowToLink(RecordChain& chain, GenerationLink& link, const DrawHistory& history,
                  const CsvRecord& row) {
    AddRowToLink(chain, link, row,
                 {history.rowBytes, history.rowOffset, IsLastGenerationRow(history),
                  ChainFromColumn(), ChainValueColumn()});
}

namespace {

// Says so where the link does not go on from the value before it.
void NoteUnlinked(const RecordChain& chain, const GenerationLink& link,
                  std::vector<std::string>& problems) {
    if (link.from == chain.expected) return;
    problems.push_back(chain.links.empty()
                           ? "it does not go on from the file's start value"
                           : "it does not go on from the " + chain.one + " before it, at " +
                                 LineText(chain.links.back().line));
}

// Keeps the link, for telling later what broke it: problems and kinds are
// what was found of it.
void KeepLink(RecordChain& chain, const GenerationLink& link,
              const std::vector<std::string>& problems, const std::vector<std::string>& kinds,
              const std::string& time) {
    KeptLink kept{KeyOf(link.from), KeyOf(link.value), link.line, link.from == chain.expected};
    if (!problems.empty() && chain.firstBroken == SIZE_MAX) {
        chain.firstBroken = chain.links.size();
        chain.firstTime = time;
        chain.firstKinds = kinds;
    }
    chain.links.push_back(kept);
    chain.expected = link.value;
    chain.lastValue = link.value;
    chain.lastTime = time;
    ++chain.generations;
}

} // namespace

std::vector<std::string> FinishLink(RecordChain& chain, GenerationLink& link,
                                    const std::string& time) {
    std::vector<std::string> problems, kinds;
    const std::string made = ChainLinkValue(link.hash);
    if (!link.edited.empty() || made != link.value) {
        problems.push_back(!link.edited.empty()
                               ? link.edited
                               : "its rows were changed after they were written: they are not "
                                 "the rows its chain value was made of");
        kinds.push_back("those rows were edited after they were written");
    }
    NoteUnlinked(chain, link, problems);
    KeepLink(chain, link, problems, kinds, time);
    return problems;
}

std::vector<std::string> FinishLink(RecordChain& chain, GenerationLink& link,
                                    const RecordedGeneration& generation) {
    auto field = [&](std::string_view column) {
        const size_t i = ColumnOf(column);
        return i < generation.head.size() ? generation.head[i] : std::string();
    };
    std::vector<std::string> problems, kinds;
    const std::string made = ChainLinkValue(link.hash);
    if (!link.edited.empty()) {
        problems.push_back(link.edited);
        kinds.push_back("that generation was edited after it was written");
    } else if (made != link.value) {
        if (field("random_source") == "system" && ChainSaysGiven(chain, link)) {
            const std::string state = field("method") == SelectionMethod ? "seed" : "start state";
            problems.push_back("its " + state +
                               " is recorded as the system's, but the chain says it was given");
            kinds.push_back("its " + state + " was given, and is recorded as the system's since");
        } else {
            problems.push_back("its rows were changed after they were written: they are not the "
                               "rows its chain value was made of");
            kinds.push_back("that generation was edited after it was written");
        }
    }
    NoteUnlinked(chain, link, problems);
    const std::string time = field("drawn_at");
    int64_t instant = 0;
    if (!DrawnAtSeconds(time, instant)) {
        problems.push_back("its time cannot be read");
        kinds.push_back("its time was changed");
    } else {
        if (chain.timed && instant < chain.lastInstant) {
            problems.push_back("its time is earlier than that of the generation before it (" +
                               chain.lastTime + ")");
            kinds.push_back("its time is earlier than that of the generation before it");
        }
        chain.timed = true;
        chain.lastInstant = instant;
    }
    // A make-up names the pool copy of the generation of its kind it makes
    // up, which was found named after that generation's time.
    const std::string kindAndPool = field("kind") + "," + field("pool_copy");
    if (IsPoolCopyName(field("pool_copy")) && !chain.poolsNamed.contains(kindAndPool)) {
        if (IsPoolCopyNameOf(field("pool_copy"), time)) {
            chain.poolsNamed.insert(kindAndPool);
        } else {
            problems.push_back("its time is not the one its pool copy " + field("pool_copy") +
                               " is named after");
            kinds.push_back("its time was changed: its pool copy is named after another");
        }
    }
    KeepLink(chain, link, problems, kinds, time);
    return problems;
}

std::vector<std::string> FinishRecordChain(RecordChain& chain, size_t lastByte) {
    std::vector<std::string> lines;
    if (chain.start.empty())
        lines.push_back(chain.name + ": its header holds no start value of the chain, as every " +
                        chain.record + " begun by this version of Kelvorin does");
    if (lastByte > chain.nextByte)
        lines.push_back(chain.name +
                        ": empty lines follow its last row, where Kelvorin writes none");
    if (chain.firstBroken != SIZE_MAX) {
        std::vector<std::string> kinds = chain.firstKinds;
        if (!chain.links[chain.firstBroken].linked)
            kinds.push_back(BrokenLinkKind(chain, chain.firstBroken));
        std::string line = chain.name + ": the chain is broken first at " +
                           LineText(chain.links[chain.firstBroken].line) + ", " + chain.linkName +
                           chain.firstTime + ": ";
        for (size_t i = 0; i < kinds.size(); ++i)
            line += (i > 0 ? "; " : "") + kinds[i];
        lines.push_back(line);
    }
    return lines;
}
