// tovrin list: one line per entry, or one JSON array.
#include "Command.h"

#include "CodePage.h"
#include "EntryTypes.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

namespace tvcli {

CLI::App *declareList(CLI::App &app, CommandLine &line)
{
    CLI::App *list = app.add_subcommand("list", "One line per entry in bundle order: name, offset, size, type.");
    addBundleArgument(*list, line);
    list->add_flag("--json", line.json, "One JSON array instead, with each name's raw bytes in hex as well");
    return list;
}

// Each line goes out as its entry is read: a listing holds no more than one
// entry in memory. Like the viewer's list, a table that fails part-way
// shows the entries before the failure; the error and the exit code follow.
int cmdList(const CommandLine &line)
{
    auto b = openBundleHeader(line.bundle);
    Stdout out;
    std::string &buf = out.buffer();
    std::size_t index = 0;
    const auto readTable = [&b](const std::function<void(tv::BundleEntry &&)> &take) {
        try {
            b->open.forEachEntry(take);
        } catch (const tv::Error &e) {
            throw Failure(b->where() + e.what());
        }
    };
    if (line.json) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string layoutField;
        try {
            layoutField = std::string(",\"layout\":\"") + tv::labLayoutName(b->open.detectLayout()) + '"';
        } catch (const tv::FileError &e) {
            throw Failure(b->where() + e.what());
        }
        readTable([&](tv::BundleEntry &&e) {
            // The object's frame is written here; nlohmann escapes the text
            // (the same JSON an object's dump() gives, at a fraction of
            // its cost for 100,000 entries).
            buf += index == 0 ? "[\n" : ",\n";
            buf += "{\"index\":";
            buf += std::to_string(index);
            buf += ",\"name\":";
            buf += nlohmann::json(tv::win1252ToUtf8(e.name)).dump();
            buf += ",\"name_hex\":\"";
            for (char c : e.name) {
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
        buf += index == 0 ? "[]\n" : "\n]\n";
    } else {
        readTable([&](tv::BundleEntry &&e) {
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
    out.flush();
    return kExitOk;
}

} // namespace tvcli
