// tovrin cat: one entry's bytes to standard output.
#include "Command.h"

#include <CLI/CLI.hpp>

namespace tvcli {

namespace {

// Entry bytes straight to standard output.
class StdoutSink : public tv::ByteSink {
public:
    explicit StdoutSink(Stdout &out) : m_out(out) {}
    void write(const std::uint8_t *data, std::size_t n) override { m_out.write(data, n); }

private:
    Stdout &m_out;
};

} // namespace

CLI::App *declareCat(CLI::App &app, CommandLine &line)
{
    CLI::App *cat = app.add_subcommand("cat", "Write one entry's bytes to standard output.");
    addBundleArgument(*cat, line);
    cat->add_option("ENTRY", line.entryName, "The entry's name")->required()->type_name("");
    return cat;
}

int cmdCat(const CommandLine &line)
{
    auto b = openBundle(line.bundle);
    const tv::BundleEntry &e = findEntry(*b, line.entryName);
    // "Save file..." refuses an entry of no size the same way.
    if (!tv::entrySizeAcceptable(e.record))
        throw Failure(b->where(&e) + tv::kEntrySizeMessage);
    Stdout out;
    StdoutSink sink(out);
    try {
        b->open.copyEntry(e.record, sink);
    } catch (const tv::FileError &err) {
        throw Failure(b->where(&e) + err.what());
    }
    return kExitOk;
}

} // namespace tvcli
