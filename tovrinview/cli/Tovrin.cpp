/*
 * Parses the command line and runs one command that lists, extracts, converts or prints the
 * entries of a bundle, or writes a new or changed bundle. runTovrin() binds the options to local
 * variables and passes them to the matching cmd function. Commands that need the entries read the
 * table through readTable() and pick from it with findEntry() or selectEntries(). Errors from the
 * tv library become Failure with the text the user is to see, and runTovrin() turns that into one
 * line on standard error and an exit code. Results go to standard output, while the progress bar
 * and warnings go to standard error.
 */
#include "Tovrin.h"

#include "BMPTools.h"
#include "Bundle.h"
#include "BundleEdit.h"
#include "BundleWriter.h"
#include "CodePage.h"
#include "EntryPattern.h"
#include "EntryTypes.h"
#include "Extract.h"
#include "ExtractPaths.h"
#include "PictureEntry.h"
#include "PngWriter.h"
#include "ProgressBar.h"
#include "ScopeExit.h"
#include "ToolsVersion.h"
#include "WriteAll.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tvcli {

namespace {

using tv::EntryPattern;

// The command failed; what() is the line for standard error.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The command line itself is wrong.
class UsageFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string inQuotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

void printError(std::string_view line)
{
    const std::string text = "tovrin: " + std::string(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// Standard output through one buffer, handed to the system in large
// pieces; a write error (a full disk, a closed pipe) fails the command.
class Stdout {
public:
    // A threshold of 1,048,576 bytes, not a limit: flushIfLarge() runs after an append, so the
    // buffer may pass it by the length of the last line. The 4096 extra bytes reserved below leave
    // room for that without a reallocation.
    static constexpr std::size_t kPiece = std::size_t(1) << 20;

    Stdout() { m_buffer.reserve(kPiece + 4096); }
    // An exception leaving a destructor would end the program, so a failed write is swallowed
    // here. A command that must report write errors therefore has to call flush() itself before it
    // returns.
    ~Stdout()
    {
        try {
            flush();
        } catch (...) {
        }
    }
    // Callers append to this string directly. flush() empties the same object, so a reference
    // taken once stays usable for the whole command.
    std::string &buffer() { return m_buffer; }
    void flushIfLarge()
    {
        if (m_buffer.size() >= kPiece)
            flush();
    }
    // Goes straight to the descriptor, past m_buffer. Text still waiting in the buffer would come
    // out after these bytes, so a caller that mixes the two has to flush first. writeAll() gives 0
    // or an errno value.
    void write(const std::uint8_t *data, std::size_t n)
    {
        if (const int err = tv::writeAll(STDOUT_FILENO, data, n); err != 0)
            throw Failure(std::string("standard output: ") + std::strerror(err));
    }
    // The buffer keeps its memory for the next lines: fresh memory costs a
    // page fault for every page touched.
    void flush()
    {
        // Also after a failed write: nothing is written twice.
        const tv::ScopeExit clear([this] { m_buffer.clear(); });
        write(reinterpret_cast<const std::uint8_t *>(m_buffer.data()), m_buffer.size());
    }

private:
    std::string m_buffer;
};

// Entry bytes for `cat`, straight to standard output.
class StdoutSink : public tv::ByteSink {
public:
    explicit StdoutSink(Stdout &out) : m_out(out) {}
    void write(const std::uint8_t *data, std::size_t n) override { m_out.write(data, n); }

private:
    // Not owned: the Stdout has to outlive the sink.
    Stdout &m_out;
};

// ---- the bundle -------------------------------------------------------------

struct Bundle {
    std::string path;
    tv::BundleFile file;
    // In table order, and filled by openBundle() only. Pointers and references to the elements are
    // handed out, and cmdReplace() and cmdRemove() work out an entry's index from its address in
    // this vector, so it must not be sorted, filtered or grown once it has been read.
    std::vector<tv::BundleEntry> entries;

    // "BUNDLE: " or "BUNDLE: "entry": ", the start of a message about it.
    std::string where(const tv::BundleEntry *entry = nullptr) const
    {
        std::string text = path + ": ";
        if (entry)
            text += inQuotes(tv::displayName(entry->name)) + ": ";
        return text;
    }
};

// Opens the bundle and checks its header, as the viewer's open does.
std::unique_ptr<Bundle> openBundleHeader(const std::string &path, tv::LABHeader &header)
{
    auto b = std::make_unique<Bundle>();
    b->path = path;
    try {
        b->file.open(path);
    } catch (const tv::FileError &e) {
        throw Failure(e.what()); // names the file already
    }
    try {
        header = tv::ReadLABHeader(b->file);
    } catch (const tv::FileError &e) {
        throw Failure(b->where() + e.what());
    }
    // Checked before a caller walks the table, so a file of another kind is reported as such and
    // not as a bundle with a broken table.
    if (!tv::hasLabMagic(header))
        throw Failure(b->where() + tv::notABundleMessage(header.Magic, tv::MessageLayout::OneLine));
    return b;
}

// Reads the entry table, handing each entry to `take`.
void readTable(Bundle &b, const tv::LABHeader &header, const std::function<void(tv::BundleEntry &&)> &take)
{
    try {
        // `take` may throw as well: cmdList() writes output from it. A Failure from there is no
        // tv::Error, so it is not caught below and a full disk is not blamed on the bundle.
        tv::ForEachEntry(b.file, header, take);
    } catch (const tv::Error &e) {
        throw Failure(b.where() + e.what());
    }
}

// Opens the bundle and reads its whole entry table. A table that cannot be
// read to its end fails the command: the viewer too refuses to extract
// from such a bundle.
std::unique_ptr<Bundle> openBundle(const std::string &path)
{
    tv::LABHeader header;
    auto b = openBundleHeader(path, header);
    std::vector<tv::BundleEntry> &entries = b->entries;
    readTable(*b, header, [&entries](tv::BundleEntry &&e) { entries.push_back(std::move(e)); });
    return b;
}

// The entry a user names: the first whose name is exactly the text (as
// UTF-8, or as `list` shows it), else the first that equals it apart from
// letter case and the kind of separator.
const tv::BundleEntry &findEntry(const Bundle &b, const std::string &name)
{
    // Each of the three passes covers the whole table before a looser one starts, so an exact
    // match late in the bundle wins over a loose match near its beginning. With the entries
    // "SKY.TGA" and "sky.tga", the name "sky.tga" finds the second and "Sky.tga" finds the first.
    // The reference returned points into b.entries and lives no longer than the bundle.
    for (const auto &e : b.entries)
        if (tv::win1252ToUtf8(e.name) == name)
            return e;
    for (const auto &e : b.entries)
        if (tv::displayName(e.name) == name)
            return e;
    const EntryPattern loose(name, false);
    for (const auto &e : b.entries)
        if (loose.matches(e.name))
            return e;
    throw Failure(b.where() + "no entry named " + inQuotes(name));
}

// The entries (of those `eligible` allows) that match any of the patterns,
// in bundle order; all eligible ones without patterns. Patterns that
// match none are added to `unmatched`.
template <class Eligible>
std::vector<const tv::BundleEntry *> selectEntries(const Bundle &b, const std::vector<std::string> &patterns,
                                                   Eligible eligible, std::vector<std::string> &unmatched)
{
    std::vector<EntryPattern> compiled;
    for (const auto &p : patterns)
        compiled.emplace_back(p);
    // One flag per pattern, at the same index as in `patterns`, so that the original text can be
    // reported at the end.
    std::vector<bool> used(compiled.size(), false);
    std::vector<const tv::BundleEntry *> out;
    for (const auto &e : b.entries) {
        // An ineligible entry does not count as a match either: in convert --all, a pattern that
        // meets nothing but non-picture entries ends up in `unmatched`.
        if (!eligible(e))
            continue;
        bool take = compiled.empty();
        for (std::size_t i = 0; i < compiled.size(); ++i) {
            if (compiled[i].matches(e.name)) {
                take = true;
                used[i] = true;
            }
        }
        if (take)
            out.push_back(&e);
    }
    for (std::size_t i = 0; i < compiled.size(); ++i)
        if (!used[i])
            unmatched.push_back(patterns[i]);
    return out;
}

// The line for an entry that extraction or conversion passes over.
std::string skipLine(const Bundle &b, const tv::BundleEntry &e, tv::ExtractOutcome outcome)
{
    // Carries the "tovrin: " prefix itself, because the line goes through ProgressBar::printLine()
    // and not through printError(), which would add it.
    return "tovrin: " + b.where(&e) + "skipped: " + std::string(tv::skipReason(outcome));
}

// Only prints warnings. The callers keep the list and turn it into a failing exit code after the
// entries that did match have been handled.
void reportUnmatched(const Bundle &b, const std::vector<std::string> &unmatched, std::string_view what)
{
    for (const auto &p : unmatched)
        printError(b.where() + "no " + std::string(what) + " matches " + inQuotes(p));
}

bool endsWithPng(std::string_view path)
{
    // The length test comes first because size() - 4 is unsigned and would wrap round for a
    // shorter path. The comparison is made in lower case, so "SKY.PNG" counts too.
    return path.size() >= 4 && tv::lowerAscii(path.substr(path.size() - 4)) == ".png";
}

// What "Save as BMP..." writes for the entry (a bitmap's own bytes, any
// other picture decoded and written as a 32-bit BMP), or the decoded
// picture as PNG. Throws Failure with the reason, nothing written.
std::vector<std::uint8_t> convertEntry(Bundle &b, const tv::BundleEntry &e, bool png)
{
    // The decision rests on the entry's name alone; its bytes are not looked at until the type
    // allows a conversion.
    const tv::EntryTypeRow &type = tv::entryTypeOf(e.name);
    if (!type.saveBmpEnabled) {
        const std::string typeText = type.typeText == "?" ? "type unknown" : std::string(type.typeText);
        throw Failure(b.where(&e) + "not a picture entry (" + typeText +
                      "); only .bmp, .til, .tga and .laf entries can be converted");
    }
    const tv::PictureKind kind = tv::bmpSaveDecoderFor(e.name);
    try {
        // A bitmap is saved as the bytes it is stored as.
        if (kind == tv::PictureKind::Bitmap && !png) {
            // This path skips readPictureEntry(), so the size is checked here before the bytes are
            // read. Nothing is decoded: the stored bytes are the result. A bitmap wanted as PNG
            // takes the route below like the other kinds.
            tv::checkEntrySize(kind, e.record);
            return tv::readEntryBytes(b.file, e.record);
        }
        // Both writers fill a vector in memory, so an error while decoding or encoding comes
        // before any output file is touched.
        const tv::DecodedImage picture = tv::readPictureEntry(kind, b.file, e);
        std::vector<std::uint8_t> out;
        if (png)
            tv::WritePNGToStream(out, picture.pixels, picture.width, picture.height);
        else
            tv::WriteBMP32ToStream(out, picture.pixels, picture.width, picture.height);
        return out;
    } catch (const tv::Error &err) {
        throw Failure(b.where(&e) + err.what());
    }
}

// Turns the library's error into a Failure, the one type that the loop in cmdConvertAll() catches
// to count a picture as failed and go on with the next.
void writeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    try {
        tv::writeOutputFile(path, bytes);
    } catch (const tv::FileError &e) {
        throw Failure(e.what()); // names the file
    }
}

// ---- the commands -----------------------------------------------------------

// Each line goes out as its entry is read: a listing holds no more than one
// entry in memory. Like the viewer's list, a table that fails part-way
// shows the entries before the failure; the error and the exit code follow.
int cmdList(const std::string &bundlePath, bool json)
{
    tv::LABHeader header;
    auto b = openBundleHeader(bundlePath, header);
    Stdout out;
    // This is the Stdout's own buffer, not a copy: what the callbacks below append is what
    // flushIfLarge() sends out.
    std::string &buf = out.buffer();
    std::size_t index = 0;
    if (json) {
        static constexpr char kHex[] = "0123456789abcdef";
        // The layout belongs to the bundle and not to an entry, so the field is built once and
        // appended to each object. Doing it before the table is read also means that a failure
        // here comes before any JSON is written.
        std::string layoutField;
        try {
            layoutField = std::string(",\"layout\":\"") + tv::labLayoutName(tv::DetectLabLayout(b->file, header)) + '"';
        } catch (const tv::FileError &e) {
            throw Failure(b->where() + e.what());
        }
        readTable(*b, header, [&](tv::BundleEntry &&e) {
            // The object's frame is written here; nlohmann escapes the text
            // (the same JSON an object's dump() gives, at a fraction of
            // its cost for 100,000 entries).
            buf += index == 0 ? "[\n" : ",\n";
            // The separator goes in front of an object and not behind it, since the callback
            // cannot know whether another entry follows. Index 0 opens the array instead.
            buf += "{\"index\":";
            buf += std::to_string(index);
            buf += ",\"name\":";
            // dump() supplies the surrounding quotes and the escapes. It throws on text that is
            // not valid UTF-8, so the Windows-1252 name has to be converted first.
            buf += nlohmann::json(tv::win1252ToUtf8(e.name)).dump();
            buf += ",\"name_hex\":\"";
            for (char c : e.name) {
                // The cast matters where char is signed: byte 0x9C would be negative and index
                // outside the table. As unsigned it gives 9 and then 12, written as "9c".
                buf += kHex[static_cast<unsigned char>(c) >> 4];
                buf += kHex[static_cast<unsigned char>(c) & 15];
            }
            buf += "\",\"offset\":";
            buf += std::to_string(e.record.Offset);
            buf += ",\"size\":";
            buf += std::to_string(e.record.Size);
            buf += ",\"type\":";
            buf += nlohmann::json(tv::entryTypeOf(e.name).typeText).dump();
            buf += layoutField;
            buf += '}';
            ++index;
            out.flushIfLarge();
        });
        // An index of 0 means that no object opened the array, so an empty bundle gives "[]" in
        // one piece. When readTable() throws, this line is not reached, and the entries still in
        // the buffer go out through the destructor of `out`.
        buf += index == 0 ? "[]\n" : "\n]\n";
    } else {
        readTable(*b, header, [&](tv::BundleEntry &&e) {
            // Four fields separated by tabs: name, offset, size and type. The name is the display
            // form, which findEntry() also accepts, so it can be passed back to cat or replace.
            buf += tv::displayName(e.name);
            buf += '\t';
            buf += tv::offsetText(e.record.Offset);
            buf += '\t';
            buf += std::to_string(e.record.Size);
            buf += '\t';
            buf += tv::entryTypeOf(e.name).typeText;
            buf += '\n';
            out.flushIfLarge();
        });
    }
    // Needed although the destructor flushes too: only this call can report a write error and so
    // change the exit code.
    out.flush();
    return kExitOk;
}

int cmdCat(const std::string &bundlePath, const std::string &entryName)
{
    auto b = openBundle(bundlePath);
    const tv::BundleEntry &e = findEntry(*b, entryName);
    // "Save file..." refuses an entry of no size the same way.
    if (!tv::entrySizeAcceptable(e.record))
        throw Failure(b->where(&e) + tv::kEntrySizeMessage);
    // The sink writes past the buffer, which stays empty here, so there is nothing to flush
    // afterwards.
    Stdout out;
    StdoutSink sink(out);
    try {
        // Bytes go out while the entry is being read, so a read error part-way leaves the first
        // part already written, followed by the error line and the failing exit code. An error on
        // standard output is a Failure and passes the handler below without the entry's name.
        tv::CopyEntryData(b->file, e.record, sink);
    } catch (const tv::FileError &err) {
        throw Failure(b->where(&e) + err.what());
    }
    return kExitOk;
}

int cmdExtract(const std::string &bundlePath, const std::optional<std::string> &outputDir,
               const std::vector<std::string> &patterns, bool quiet)
{
    // The whole table is read before the first file is written, so a table that breaks off
    // part-way leaves nothing extracted.
    auto b = openBundle(bundlePath);
    // Without -o the entries go where the viewer's Extract all puts them
    // below a chosen folder: a folder named after the bundle, here.
    const std::string target = outputDir ? *outputDir : tv::extractTarget(".", bundlePath);

    std::vector<std::string> unmatched;
    const auto chosen = selectEntries(
        *b, patterns, [](const tv::BundleEntry &) { return true; }, unmatched);
    // ExtractAllEntries() takes a contiguous span, while selectEntries() gives scattered pointers,
    // so a selection has to be copied. Without patterns the span views b->entries directly. The
    // vector is declared outside the `if` because the span refers to it until the end of the
    // extraction.
    std::vector<tv::BundleEntry> selection;
    std::span<const tv::BundleEntry> entries = b->entries;
    if (!patterns.empty()) {
        selection.reserve(chosen.size());
        for (const auto *e : chosen)
            selection.push_back(*e);
        entries = selection;
    }
    // Done before the bar exists, so these warnings need no erasing and redrawing.
    reportUnmatched(*b, unmatched, "entry");

    ProgressBar bar(stderr, entries.size(), !quiet);
    // The entry being written: set by `writing` and cleared by `done`. An error thrown between the
    // two is reported with the entry's name, an error at another time with the bundle's path only.
    const tv::BundleEntry *current = nullptr;
    tv::ExtractProgress progress;
    progress.writing = [&](std::size_t, const tv::BundleEntry &e) { current = &e; };
    progress.done = [&](std::size_t i, tv::ExtractOutcome outcome) {
        // Printed with --quiet as well: printLine() writes its text whether or not the bar is
        // active.
        if (outcome != tv::ExtractOutcome::Written)
            bar.printLine(skipLine(*b, entries[i], outcome));
        current = nullptr;
        // Saves building the display name for each entry when no bar is shown. `i` counts from 0
        // within the span, so i + 1 entries are finished.
        if (bar.active())
            bar.update(i + 1, tv::displayName(entries[i].name));
    };

    tv::ExtractSummary summary;
    try {
        summary = tv::ExtractAllEntries(b->file, entries, target, progress);
    } catch (const tv::Error &e) {
        bar.finish();
        throw Failure(b->where(current) + e.what());
    }
    // The bar comes off before the summary, since both may share one terminal and the bar object
    // lives until the function returns.
    bar.finish();

    if (!quiet) {
        std::string text = "Extracted " + std::to_string(summary.written) +
                           (summary.written == 1 ? " entry (" : " entries (") + std::to_string(summary.bytesWritten) +
                           " bytes) to " + inQuotes(target) + ".\n";
        if (summary.skipped() > 0)
            text += tv::skipReport(summary, "\n") + "\n";
        Stdout out;
        out.buffer() = std::move(text);
        out.flush();
    }
    // A pattern without a match fails the command even though the other entries were extracted.
    // Skipped entries are reported but do not change the exit code.
    return unmatched.empty() ? kExitOk : kExitFailed;
}

// The ending of the output path alone picks the format: "sky.PNG" gives a PNG, any other ending,
// such as "sky.out", a BMP. The path is used as the user typed it, and the entry's name plays no
// part in it.
int cmdConvertOne(const std::string &bundlePath, const std::string &entryName, const std::string &outPath)
{
    auto b = openBundle(bundlePath);
    const tv::BundleEntry &e = findEntry(*b, entryName);
    // Decoded whole before the file is made: a failure leaves no file.
    const std::vector<std::uint8_t> bytes = convertEntry(*b, e, endsWithPng(outPath));
    writeFile(outPath, bytes);
    return kExitOk;
}

int cmdConvertAll(const std::string &bundlePath, const std::string &dir, const std::vector<std::string> &patterns,
                  bool png, bool quiet)
{
    auto b = openBundle(bundlePath);
    // Comes after the bundle has been opened, so a bundle that cannot be read is reported first.
    // The message borrows the system's text for ENOENT.
    if (dir.empty())
        throw Failure("No folder to convert to: " + std::string(std::strerror(ENOENT)));
    const std::string base = tv::withTrailingSeparator(dir);

    std::vector<std::string> unmatched;
    const auto pictures = selectEntries(
        *b, patterns, [](const tv::BundleEntry &e) { return tv::entryTypeOf(e.name).saveBmpEnabled; }, unmatched);
    reportUnmatched(*b, unmatched, "picture entry");

    ProgressBar bar(stderr, pictures.size(), !quiet);
    // Output path -> the entry that wrote it: two entries must not end up in
    // one file ("a.til" and "a.tga" both suggest "a.bmp").
    std::map<std::string, const tv::BundleEntry *> written;
    std::size_t converted = 0, failed = 0;
    tv::ExtractSummary skipped; // only unsafe names: sizes are the decoders' to refuse
    std::uint64_t bytesWritten = 0;

    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const tv::BundleEntry &e = *pictures[i];
        // Called before the work, so `i` is the number of pictures already dealt with and the
        // label names the one in hand. With three pictures the count runs 0, 1, 2, and finish()
        // then removes the bar.
        bar.update(i, tv::displayName(e.name));
        const auto relative = tv::extractRelativePath(e.name);
        // A name without a usable relative path is counted apart from `failed`, so it appears in
        // the summary but does not make the command fail.
        if (!relative) {
            ++skipped.skippedUnsafeNames;
            bar.printLine(skipLine(*b, e, tv::ExtractOutcome::SkippedUnsafeName));
            continue;
        }
        std::string file = tv::suggestedBmpName(relative->file);
        // Relies on suggestedBmpName() ending in a four-character extension: "a.tga" has become
        // "a.bmp" and now turns into "a.png".
        if (png)
            file.replace(file.size() - 4, 4, ".png");
        const std::string directory = tv::entryDirectory(base, *relative);
        const std::string path = directory + file;
        try {
            // The first entry to be written keeps the path, and a later one with the same path
            // counts as failed. The test comes before the decoding, which would be wasted work.
            const auto earlier = written.find(path);
            if (earlier != written.end())
                throw Failure(b->where(&e) + "not converted: its picture would replace " + inQuotes(path) +
                              ", written from " + inQuotes(tv::displayName(earlier->second->name)));
            // Converted before the folders are made, so a picture that cannot be decoded leaves no
            // empty folder behind.
            const std::vector<std::uint8_t> bytes = convertEntry(*b, e, png);
            if (const int err = tv::makeDirectories(directory); err != 0)
                throw Failure(tv::directoryErrorText(directory, err));
            writeFile(path, bytes);
            // Recorded only after the file has been written: if "a.til" fails to decode, "a.tga"
            // may still take "a.bmp".
            written.emplace(path, &e);
            ++converted;
            bytesWritten += bytes.size();
        } catch (const Failure &f) {
            // One bad picture does not stop the rest. Only Failure is handled here; something like
            // std::bad_alloc leaves the loop and ends the command in runTovrin().
            ++failed;
            bar.printLine("tovrin: " + std::string(f.what()));
        }
    }
    bar.finish();

    if (!quiet) {
        std::string text = "Converted " + std::to_string(converted) + (converted == 1 ? " picture (" : " pictures (") +
                           std::to_string(bytesWritten) + " bytes) to " + inQuotes(base) + ".\n";
        if (failed > 0)
            text += std::to_string(failed) + (failed == 1 ? " picture" : " pictures") + " could not be converted.\n";
        if (const std::size_t n = skipped.skippedUnsafeNames; n > 0)
            text += "Skipped " + tv::skipCountText(n, tv::ExtractOutcome::SkippedUnsafeName) + ".\n";
        Stdout out;
        out.buffer() = std::move(text);
        out.flush();
    }
    // The condition reads as (failed == 0 && unmatched.empty()), as && binds tighter than ?:. Both
    // have to hold for success.
    return failed == 0 && unmatched.empty() ? kExitOk : kExitFailed;
}

// ---- writing bundles --------------------------------------------------------

// A write's progress in bytes of entry data, on a terminal only; the bar is
// made at the first step, when the total is known.
class ByteBar {
public:
    ByteBar(bool enabled, std::string label) : m_enabled(enabled), m_label(std::move(label)) {}
    tv::WriteProgress progress()
    {
        tv::WriteProgress p;
        // Otherwise p.bytes stays empty and the write runs without reporting. The callback holds a
        // pointer to this object, so the ByteBar has to outlive the write that calls it.
        if (m_enabled && ::isatty(STDERR_FILENO))
            p.bytes = [this](std::uint64_t done, std::uint64_t total) {
                // The total of the first step is the one the bar keeps; later calls pass on only
                // the bytes done.
                if (!m_bar)
                    m_bar = std::make_unique<ProgressBar>(stderr, std::size_t(total), true);
                m_bar->update(std::size_t(done), m_label);
            };
        return p;
    }
    void finish()
    {
        // There may be no bar at all: with --quiet, without a terminal, or when the write failed
        // before its first step.
        if (m_bar)
            m_bar->finish();
    }

private:
    bool m_enabled;
    std::string m_label;
    std::unique_ptr<ProgressBar> m_bar;
};

// The explicit flush lets a write error surface as a Failure. A command can therefore end with the
// failing exit code although its bundle has already been written.
void say(const std::string &text)
{
    Stdout out;
    out.buffer() = text;
    out.flush();
}

// Runs a write; the core's errors become the command's one line.
template <class Work>
auto writing(ByteBar &bar, Work work)
{
    // Runs on success and on failure alike, so the bar is off the screen before the caller prints
    // its report or runTovrin() prints the error.
    const tv::ScopeExit finish([&bar] { bar.finish(); });
    try {
        return work();
    } catch (const tv::Error &e) {
        throw Failure(e.what());
    }
}

// Only 1 takes the singular: "0 entries", "1 entry", "2 entries".
std::string plural(std::size_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

int cmdPack(const std::string &dir, const std::string &out, const std::string &layoutName, bool quiet)
{
    // Anything but "old" would mean the newer layout here; the option's IsMember check has already
    // limited the text to "new" and "old".
    const tv::LabLayout layout = layoutName == "old" ? tv::LabLayout::older : tv::LabLayout::newer;
    ByteBar bar(!quiet, out);
    const tv::PackScan scan = writing(bar, [&] { return tv::PackFolder(dir, out, layout, bar.progress()); });
    if (!quiet) {
        std::string text = "Packed " + plural(scan.plan.entries.size(), "entry", "entries") + " (" +
                           std::to_string(scan.dataBytes) + " bytes) into " + inQuotes(out) + ".\n";
        // What the scan left out is reported but does not affect the exit code, and --quiet hides
        // these lines along with the summary.
        if (scan.skippedLinks > 0)
            text += "Skipped " + plural(scan.skippedLinks, "symbolic link", "symbolic links") + ".\n";
        if (scan.skippedSpecial > 0)
            text += "Skipped " + plural(scan.skippedSpecial, "special file", "special files") +
                    " (devices, pipes, sockets).\n";
        if (scan.skippedOutput > 0)
            text += "Skipped the output bundle itself, found in the folder.\n";
        say(text);
    }
    return kExitOk;
}

// Gives, for example, 'Added "a.tab" to "DATA000.LAB". The original is kept as "DATA000.LAB.bak".'
// The second sentence is left out when the result names no backup.
std::string changedText(const tv::EditResult &result, const std::string &what)
{
    std::string text = what + " " + inQuotes(result.writtenPath) + ".";
    if (!result.backupPath.empty())
        text += " The original is kept as " + inQuotes(result.backupPath) + ".";
    return text + "\n";
}

tv::EditRequest editRequest(const std::string &bundlePath, const std::optional<std::string> &outPath)
{
    // An empty outputPath in the request stands for a change in place. An explicit but empty -o
    // would look the same and change the bundle the user wanted left alone, so it is refused. The
    // commands call this first, before they open a bundle.
    if (outPath && outPath->empty())
        throw UsageFailure("-o needs a file name");
    tv::EditRequest request;
    request.bundlePath = bundlePath;
    request.outputPath = outPath.value_or(std::string());
    return request;
}

// Writes one change with its progress bar and reports it: `edit` makes the
// change from the request, `what` begins the report ("Replaced ... in").
template <class Edit>
int changeBundle(tv::EditRequest &request, const std::string &barLabel, bool quiet, const std::string &what, Edit edit)
{
    // The bar has to be declared before the write starts, because the progress callback put into
    // the request points at it. The edit itself sees the request as const.
    ByteBar bar(!quiet, barLabel);
    const tv::EditResult result = writing(bar, [&] {
        request.progress = bar.progress();
        return edit(request);
    });
    if (!quiet)
        say(changedText(result, what));
    return kExitOk;
}

int cmdReplace(const std::string &bundlePath, const std::string &entryName, const std::string &file,
               const std::optional<std::string> &outPath, bool quiet)
{
    tv::EditRequest request = editRequest(bundlePath, outPath);
    auto b = openBundle(bundlePath);
    const tv::BundleEntry &e = findEntry(*b, entryName);
    // Works because findEntry() returns a reference into b->entries: the distance from the first
    // element is the index, 2 for the third entry.
    const std::size_t index = std::size_t(&e - b->entries.data());
    // A copy, because `e` is destroyed together with the bundle below. It goes to ReplaceEntry()
    // along with the index.
    const std::string name = e.name;
    // The entry's place holds only for the bundle as it was read here.
    request.expected = tv::fileStampOf(b->file.nativeHandle());
    // Releases the bundle before the edit opens it by path. The index, the name and the stamp must
    // all be taken before this line, the stamp because it needs the open handle.
    b.reset();
    return changeBundle(
        request, tv::displayName(name), quiet, "Replaced " + inQuotes(tv::displayName(name)) + " in",
        [&](const tv::EditRequest &r) { return tv::ReplaceEntry(r, index, name, tv::fileEntryBytes(file)); });
}

int cmdAdd(const std::string &bundlePath, const std::string &entryName, const std::string &file,
           const std::optional<std::string> &outPath, bool quiet)
{
    // The bundle is not opened here: a new entry goes at the end, so there is no index that
    // depends on an earlier reading, and no stamp is set in the request.
    tv::EditRequest request = editRequest(bundlePath, outPath);
    const tv::PackedName name = tv::typedEntryName(entryName);
    // An empty optional means that the typed text cannot serve as an entry name; `why` then holds
    // the reason. This is settled before the bundle or the file is touched.
    if (!name.name)
        throw Failure(name.why + "; nothing was written.");
    return changeBundle(
        request, entryName, quiet, "Added " + inQuotes(tv::displayName(*name.name)) + " to",
        [&](const tv::EditRequest &r) { return tv::AddEntry(r, *name.name, tv::fileEntryBytes(file)); });
}

int cmdRemove(const std::string &bundlePath, const std::vector<std::string> &patterns,
              const std::optional<std::string> &outPath, bool quiet)
{
    tv::EditRequest request = editRequest(bundlePath, outPath);
    auto b = openBundle(bundlePath);
    std::vector<std::string> unmatched;
    const auto chosen = selectEntries(
        *b, patterns, [](const tv::BundleEntry &) { return true; }, unmatched);
    // A pattern that meets nothing is likely a typing slip: nothing is removed.
    if (!unmatched.empty())
        throw Failure(b->where() + "no entry matches " + inQuotes(unmatched.front()) + "; nothing was written.");
    // selectEntries() walks the table once, so the indices are ascending and free of duplicates
    // even when several patterns match the same entry.
    std::vector<std::size_t> indices;
    for (const auto *e : chosen)
        indices.push_back(std::size_t(e - b->entries.data()));
    // The places hold only for the bundle as it was read here.
    request.expected = tv::fileStampOf(b->file.nativeHandle());
    b.reset();
    return changeBundle(request, bundlePath, quiet, "Removed " + plural(indices.size(), "entry", "entries") + " from",
                        [&](const tv::EditRequest &r) { return tv::RemoveEntries(r, indices); });
}

} // namespace

int runTovrin(int argc, char **argv)
{
    CLI::App app{"Lists, extracts and converts the entries of LAB bundles, and makes and changes bundles.", "tovrin"};
    app.set_version_flag("--version", "tovrin " TOOLS_VERSION);
    // Checked after parsing, so that a misspelt command is named as such.
    app.require_subcommand(0, 1);
    app.footer("Entry names are matched without regard to letter case; \"\\\" and \"/\" both separate folders.\n"
               "Run \"tovrin COMMAND --help\" for the options of one command.\n");

    // The subcommands share these variables, which works because at most one subcommand is
    // accepted per run. CLI11 keeps references to them, so they have to stay alive until parse()
    // has returned.
    std::string bundle;
    constexpr const char *kPatternRule = "(\"*\" any text, \"?\" one character, \"[a-z]\" one of a set)";

    bool json = false;
    CLI::App *list = app.add_subcommand("list", "One line per entry in bundle order: name, offset, size, type.");
    list->add_option("BUNDLE", bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
    list->add_flag("--json", json, "One JSON array instead, with each name's raw bytes in hex as well");

    std::optional<std::string> outputDir;
    std::vector<std::string> patterns;
    bool quiet = false;
    CLI::App *extract = app.add_subcommand("extract", "Write entries unchanged into a folder tree.");
    extract->add_option("BUNDLE", bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
    extract->add_option("PATTERN", patterns, std::string("Only entries whose names match one of these ") + kPatternRule)
        ->type_name("");
    extract
        ->add_option("-o,--output", outputDir,
                     "The folder to write into (default: one named after the bundle up to its first full "
                     "stop, in the current folder)")
        ->type_name("DIR");
    extract->add_flag("-q,--quiet", quiet, "No progress bar and no summary");
    extract->footer("Example: tovrin extract DATA000.LAB -o out '*.tga' 'fonts/*'");

    // One list for both forms of the command, since the meaning of the words depends on --all:
    // entry and output file without it, patterns with it. The number of words can therefore only
    // be checked after parsing.
    std::vector<std::string> convertArgs;
    std::optional<std::string> allDir;
    // Optional rather than preset to "bmp", so that a --format given without --all can be noticed
    // and refused.
    std::optional<std::string> format;
    CLI::App *convert =
        app.add_subcommand("convert", "Write a picture entry as BMP, as \"Save as BMP...\" does, or as PNG.");
    convert->add_option("BUNDLE", bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
    convert
        ->add_option("ARGS", convertArgs,
                     "ENTRY OUT: the entry and the file to write (PNG when it ends in .png); "
                     "with --all: PATTERN... choosing the picture entries")
        ->type_name("");
    convert
        ->add_option("--all", allDir,
                     "Convert every picture entry (.bmp, .til, .tga, .laf) below this folder, "
                     "keeping the folder structure")
        ->type_name("DIR");
    convert->add_option("--format", format, "With --all: the files to write, bmp (the default) or png")
        ->check(CLI::IsMember({"bmp", "png"}))
        ->type_name("FORMAT");
    convert->add_flag("-q,--quiet", quiet, "With --all: no progress bar and no summary");
    convert->footer("Examples:\n  tovrin convert DATA000.LAB 'textures\\sky.tga' sky.png\n"
                    "  tovrin convert DATA000.LAB --all pictures --format png '*.til'\n");

    std::string entryName;
    CLI::App *cat = app.add_subcommand("cat", "Write one entry's bytes to standard output.");
    cat->add_option("BUNDLE", bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
    cat->add_option("ENTRY", entryName, "The entry's name")->required()->type_name("");

    std::string packDir, packOut, layoutName = "new";
    CLI::App *pack = app.add_subcommand("pack", "Make a bundle of every regular file below a folder.");
    pack->add_option("DIR", packDir, "The folder to pack")->required()->type_name("");
    pack->add_option("OUT", packOut, "The bundle to write")->required()->type_name("");
    pack->add_option("--layout", layoutName,
                     "new (the default): names stored exclusive-or 96 hex; old: the older layout, names plain")
        ->check(CLI::IsMember({"new", "old"}))
        ->type_name("LAYOUT");
    pack->add_flag("-q,--quiet", quiet, "No progress bar and no summary");
    pack->footer("Entry names are the paths below DIR with \"\\\" between folders, in the Windows-1252 code page,\n"
                 "in byte order. Symbolic links and special files are skipped. OUT is written whole or not at all.\n"
                 "Example: tovrin pack data DATA001.LAB");

    std::string changeFile;
    std::optional<std::string> changeOut;
    const char *outHelp = "Write the result to this file and leave BUNDLE as it is";
    const char *inPlaceNote = "Without -o BUNDLE is changed in place; its first change keeps the original as "
                              "BUNDLE.bak.\nThe result keeps the layout, the entry order and every other entry's "
                              "bytes.";
    CLI::App *replace = app.add_subcommand("replace", "Put a file's bytes into a bundle in place of one entry.");
    replace->add_option("BUNDLE", bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
    replace->add_option("ENTRY", entryName, "The entry's name")->required()->type_name("");
    replace->add_option("FILE", changeFile, "The file with the new bytes")->required()->type_name("");
    replace->add_option("-o,--output", changeOut, outHelp)->type_name("OUT");
    replace->add_flag("-q,--quiet", quiet, "No progress bar and no summary");
    replace->footer(std::string(inPlaceNote) + "\nExample: tovrin replace DATA000.LAB 'data\\credits.tab' credits.tab");

    CLI::App *add = app.add_subcommand("add", "Add a file to a bundle as a new entry (the last one).");
    add->add_option("BUNDLE", bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
    add->add_option("ENTRY", entryName, "The new entry's name (\"/\" or \"\\\" between folders)")
        ->required()
        ->type_name("");
    add->add_option("FILE", changeFile, "The file with the entry's bytes")->required()->type_name("");
    add->add_option("-o,--output", changeOut, outHelp)->type_name("OUT");
    add->add_flag("-q,--quiet", quiet, "No progress bar and no summary");
    add->footer(std::string(inPlaceNote) + "\nExample: tovrin add DATA000.LAB 'data/extra.tab' extra.tab");

    std::vector<std::string> removePatterns;
    CLI::App *remove = app.add_subcommand("remove", "Take entries out of a bundle.");
    remove->add_option("BUNDLE", bundle, "The bundle (.lab, .m4b)")->required()->type_name("");
    remove
        ->add_option("PATTERN", removePatterns,
                     std::string("The entries whose names match any of these ") + kPatternRule)
        ->required()
        ->type_name("");
    remove->add_option("-o,--output", changeOut, outHelp)->type_name("OUT");
    remove->add_flag("-q,--quiet", quiet, "No progress bar and no summary");
    remove->footer(std::string(inPlaceNote) + "\nA pattern that matches no entry stops the command before "
                                              "anything is written.\nExample: tovrin remove DATA000.LAB '*.bak'");

    try {
        // CLI11 reports --help and --version by throwing as well. Success derives from ParseError,
        // so its handler has to stand first, or the help text would be treated as a usage error.
        app.parse(argc, argv);
    } catch (const CLI::Success &e) {
        return app.exit(e); // --help, --version
    } catch (const CLI::ParseError &e) {
        printError(std::string(e.what()) + " (see tovrin --help)");
        return kExitUsage;
    }

    // get_subcommands() without arguments lists those found on the command line. The parser was
    // told to accept none, so the empty case is caught here.
    if (app.get_subcommands().empty()) {
        printError(
            "A command is required: list, extract, convert, cat, pack, replace, add or remove (see tovrin --help)");
        return kExitUsage;
    }
    try {
        // An App converts to true when its subcommand was parsed, so at most one of these branches
        // is taken.
        if (*list)
            return cmdList(bundle, json);
        if (*extract)
            return cmdExtract(bundle, outputDir, patterns, quiet);
        if (*cat)
            return cmdCat(bundle, entryName);
        if (*pack)
            return cmdPack(packDir, packOut, layoutName, quiet);
        if (*replace)
            return cmdReplace(bundle, entryName, changeFile, changeOut, quiet);
        if (*add)
            return cmdAdd(bundle, entryName, changeFile, changeOut, quiet);
        if (*remove)
            return cmdRemove(bundle, removePatterns, changeOut, quiet);
        if (*convert) {
            // --all is tested for presence, not content: an empty folder name still goes to
            // cmdConvertAll(), which refuses it with its own message.
            if (allDir)
                return cmdConvertAll(bundle, *allDir, convertArgs, format.value_or("bmp") == "png", quiet);
            if (format)
                throw UsageFailure("convert: --format goes with --all; a single picture takes its format from OUT");
            if (convertArgs.size() != 2)
                throw UsageFailure("convert: needs BUNDLE ENTRY OUT, or BUNDLE --all DIR [PATTERN...]");
            return cmdConvertOne(bundle, convertArgs[0], convertArgs[1]);
        }
    } catch (const UsageFailure &e) {
        // front() has an element here, because an empty list of subcommands has already returned
        // above.
        printError(std::string(e.what()) + " (see tovrin " + app.get_subcommands().front()->get_name() + " --help)");
        return kExitUsage;
    } catch (const Failure &e) {
        printError(e.what());
        return kExitFailed;
    } catch (const std::bad_alloc &) {
        printError("Out of memory");
        return kExitFailed;
    } catch (const std::exception &e) {
        // The handler for the base class has to come last, as it would also match Failure and
        // UsageFailure. It covers errors that no command turned into a Failure, such as those
        // thrown by the JSON library.
        printError(e.what());
        return kExitFailed;
    }
    return kExitUsage;
}

} // namespace tvcli
