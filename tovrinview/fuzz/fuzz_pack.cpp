// The bundle writer on any list of names: the input's first byte chooses
// the layout and whether the names are file paths (UTF-8, "/" between
// folders, through the pack's name rules) or raw code-page names; the rest,
// split at line feeds, is the list. Each entry's bytes are made from its
// name. Either the write refuses with a message, or the bundle reads back
// with every name and byte as written.
#include "Bundle.h"
#include "BundleWriter.h"
#include "FuzzFile.h"
#include "fuzz_check.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kMaxEntries = 64;

std::vector<std::uint8_t> bytesFor(const std::string &name, std::size_t index)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < index % 5; ++i)
        bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
}

// The older layout as its note describes it, read straight from the bytes.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> readOlder(const std::vector<std::uint8_t> &b)
{
    const auto le32 = [&](std::size_t at) {
        FUZZ_CHECK(at + 4 <= b.size());
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
               std::uint32_t(b[at + 3]) << 24;
    };
    FUZZ_CHECK(b.size() >= 16 && b[0] == 'L' && b[1] == 'A' && b[2] == 'B' && b[3] == 'N');
    const std::size_t count = le32(8), nameSize = le32(12);
    const std::size_t names = 16 + 16 * count;
    FUZZ_CHECK(names + nameSize <= b.size());
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t rec = 16 + 16 * i;
        const std::size_t nameAt = le32(rec), offset = le32(rec + 4), size = le32(rec + 8);
        FUZZ_CHECK(nameAt < nameSize && offset >= names + nameSize && offset + size <= b.size());
        std::string name;
        for (std::size_t p = names + nameAt; b.at(p) != 0; ++p)
            name += char(b[p]);
        out.emplace_back(name, std::vector<std::uint8_t>(b.begin() + std::ptrdiff_t(offset),
                                                         b.begin() + std::ptrdiff_t(offset + size)));
    }
    return out;
}

std::vector<std::uint8_t> readAll(const std::string &path)
{
    tv::BundleFile file;
    file.open(path);
    std::vector<std::uint8_t> bytes(std::size_t(file.size()));
    FUZZ_CHECK(file.readAt(0, bytes.data(), bytes.size()) == bytes.size());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const tv::LabLayout layout = (data[0] & 1) ? tv::LabLayout::older : tv::LabLayout::newer;
    const bool paths = (data[0] & 2) != 0;

    tv::BundlePlan plan;
    plan.layout = layout;
    std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    while (plan.entries.size() < kMaxEntries) {
        const auto cut = rest.find('\n');
        std::string name(rest.substr(0, cut));
        if (paths) {
            try {
                name = tv::packedEntryName(name);
                FUZZ_CHECK(name.find('/') == std::string::npos);
            } catch (const tv::EntryNameError &e) {
                FUZZ_CHECK(*e.what() != '\0');
                name.clear();
            }
        }
        if (!name.empty()) {
            const std::size_t index = plan.entries.size();
            plan.entries.push_back({name, tv::EntryBytes::inMemory(bytesFor(name, index)), 0});
        }
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }

    const std::string path = fuzzfile::directory() + "/pack.lab";
    try {
        tv::AtomicFile out(path);
        tv::WriteBundle(plan, out);
        out.commit();
    } catch (const tv::FormatError &e) {
        FUZZ_CHECK(e.what()[0] != '\0');
        return 0;
    }

    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> back;
    if (layout == tv::LabLayout::older) {
        back = readOlder(readAll(path));
    } else {
        tv::BundleFile file;
        file.open(path);
        const tv::LABHeader header = tv::ReadLABHeader(file);
        FUZZ_CHECK(tv::hasLabMagic(header));
        std::vector<tv::BundleEntry> entries;
        tv::ReadEntries(file, header, entries);
        for (const auto &e : entries) {
            std::vector<std::uint8_t> bytes;
            tv::MemorySink sink(bytes);
            tv::CopyEntryData(file, e.record, sink);
            back.emplace_back(e.name, bytes);
        }
    }
    FUZZ_CHECK(back.size() == plan.entries.size());
    for (std::size_t i = 0; i < back.size(); ++i) {
        FUZZ_CHECK(back[i].first == plan.entries[i].name);
        FUZZ_CHECK(back[i].second == plan.entries[i].data.bytes);
    }
    return 0;
}
