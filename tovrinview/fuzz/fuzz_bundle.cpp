// The bundle reader on any bytes, in either layout: header, entry table,
// every name, each entry's bytes, and where each name would be extracted.
// Whatever the bytes, an extraction path stays below its target, and the
// layout read is the one detected beforehand.
#include "Bundle.h"
#include "ExtractPaths.h"
#include "FuzzFile.h"
#include "fuzz_check.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

void checkStaysBelowTarget(const std::string &name)
{
    const auto rel = tv::extractRelativePath(name);
    if (!rel)
        return;
    const std::string path = rel->path();
    FUZZ_CHECK(!rel->file.empty());
    FUZZ_CHECK(path.find('\0') == std::string::npos);
    FUZZ_CHECK(path.front() != '/');
    std::string_view rest = path;
    while (!rest.empty()) {
        const auto cut = rest.find('/');
        const std::string_view element = rest.substr(0, cut);
        FUZZ_CHECK(!element.empty());
        FUZZ_CHECK(element != "." && element != "..");
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzzfile::write("bundle.lab", data, size);
    tv::BundleFile file;
    std::vector<tv::BundleEntry> entries;
    try {
        file.open(path);
        const tv::LABHeader header = tv::ReadLABHeader(file);
        if (!tv::hasLabMagic(header))
            return 0;
        const tv::LabLayout detected = tv::DetectLabLayout(file, header);
        // Small windows reach the window-refill paths with small inputs.
        FUZZ_CHECK(tv::ReadEntries(file, header, entries, 64) == detected);
    } catch (const tv::Error &) {
    }
    for (const auto &entry : entries) {
        checkStaysBelowTarget(entry.name);
        std::vector<std::uint8_t> bytes;
        tv::MemorySink sink(bytes);
        try {
            tv::CopyEntryData(file, entry.record, sink);
            FUZZ_CHECK(bytes.size() == std::size_t(std::max(entry.record.Size, 0)));
        } catch (const tv::FileError &) {
            FUZZ_CHECK(bytes.size() <= size);
        }
    }
    return 0;
}
