/*
 * Turns the raw name of a bundle entry into a place on disk using text alone, without looking at
 * the file system. extractRelativePath splits and checks a name and yields its UTF-8 pieces,
 * extractTarget builds the folder that receives a run, and entryDirectory joins the two into the
 * folder for one file. Folder strings carry their closing "/" so that a file name can be appended
 * directly.
 */
#include "ExtractPaths.h"

#include "CodePage.h"
#include "SystemPath.h"

#include <vector>

namespace tv {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isDrive(std::string_view name)
{
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

} // namespace

EntryNameParts splitEntryName(std::string_view rawName)
{
    const auto slash = rawName.rfind('\\');
    if (slash == std::string_view::npos)
        return {{}, rawName};
    return {rawName.substr(0, slash + 1), rawName.substr(slash + 1)};
}

std::optional<RelativeEntryPath> extractRelativePath(std::string_view rawName)
{
    // The system would cut the path at the zero byte, whatever the elements.
    if (holdsZeroByte(rawName))
        return std::nullopt;
    std::string_view rest = rawName;
    if (isDrive(rest))
        rest.remove_prefix(2);

    std::vector<std::string_view> elements;
    // Remembers the latest element even when it is dropped from the list. Without it "a\b\" would
    // pass as a file named "b".
    std::string_view last;
    std::size_t begin = 0;
    // The index runs one past the last character, so the end of the name closes the final element
    // just as a separator would.
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i != rest.size() && !isSeparator(rest[i]))
            continue;
        last = rest.substr(begin, i - begin);
        begin = i + 1;
        if (last == "..")
            return std::nullopt; // would climb out of the target
        if (!last.empty() && last != ".")
            elements.push_back(last);
    }
    // The last element is the file; a name ending in a separator or "." has none.
    if (last.empty() || last == ".")
        return std::nullopt;

    RelativeEntryPath out;
    for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        if (!out.directory.empty())
            out.directory += '/';
        // Conversion comes before the length test because the limit counts UTF-8 bytes: 86 euro
        // signs are 86 bytes in the raw name but 258 here, over 255.
        const std::string element = win1252ToUtf8(elements[i]);
        if (element.size() > kMaxPathElementBytes)
            return std::nullopt;
        out.directory += element;
    }
    // The list cannot be empty here, since a last element that passed the check above was also
    // pushed.
    out.file = win1252ToUtf8(elements.back());
    // The system refuses longer names; one such entry must not end the run.
    if (out.file.size() > kMaxPathElementBytes || out.path().size() > kMaxRelativePathBytes)
        return std::nullopt;
    return out;
}

std::string extractSubdirName(std::string_view bundlePath)
{
    const auto sep = bundlePath.find_last_of("/\\");
    std::string_view name = sep == std::string_view::npos ? bundlePath : bundlePath.substr(sep + 1);
    return std::string(name.substr(0, name.find('.')));
}

std::string withTrailingSeparator(std::string_view folder)
{
    std::string out(folder);
    if (!out.empty() && out.back() != '/')
        out += '/';
    return out;
}

std::string extractTarget(std::string_view chosenFolder, std::string_view bundlePath)
{
    std::string target = withTrailingSeparator(chosenFolder);
    // Returning early keeps an empty choice empty; adding the subdirectory would give a path
    // relative to the current directory.
    if (target.empty())
        return target;
    const std::string sub = extractSubdirName(bundlePath);
    if (!sub.empty())
        target += sub + '/';
    return target;
}

std::string entryDirectory(std::string_view base, const RelativeEntryPath &relative)
{
    std::string directory(base);
    if (!relative.directory.empty())
        directory += relative.directory + '/';
    return directory;
}

} // namespace tv
