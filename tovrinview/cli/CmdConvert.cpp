// tovrin convert: a picture entry as BMP ("Save as BMP..."'s file) or PNG,
// one entry or every picture entry below a folder.
#include "Command.h"

#include "BMPTools.h"
#include "CodePage.h"
#include "EntryTypes.h"
#include "ExtractPaths.h"
#include "PictureEntry.h"
#include "PngWriter.h"
#include "ProgressBar.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <map>

namespace tvcli {

namespace {

bool endsWithPng(std::string_view path)
{
    return path.size() >= 4 && tv::lowerAscii(path.substr(path.size() - 4)) == ".png";
}

// What "Save as BMP..." writes for the entry (a bitmap's own bytes, any
// other picture decoded and written as a 32-bit BMP), or the decoded
// picture as PNG. Throws Failure with the reason, nothing written.
std::vector<std::uint8_t> convertEntry(Bundle &b, const tv::BundleEntry &e, bool png)
{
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
            tv::checkEntrySize(kind, e.record);
            return b.open.readEntry(e.record);
        }
        if (!png)
            return tv::readPictureEntryAsBmp(kind, b.open.file(), e).file;
        const tv::DecodedImage picture = tv::readPictureEntry(kind, b.open.file(), e);
        std::vector<std::uint8_t> out;
        tv::WritePNGToStream(out, picture.pixels, picture.width, picture.height);
        return out;
    } catch (const tv::Error &err) {
        throw Failure(b.where(&e) + err.what());
    }
}

void makeDirectory(const std::string &directory)
{
    if (directory.empty())
        return;
    if (const int err = tv::makeDirectories(directory); err != 0)
        throw Failure(tv::directoryErrorText(directory, err));
}

// Writes convertEntry's file to `path`, making `directory` (when given)
// first; returns its size. A TGA saved as BMP goes to the file while it is
// decoded, without the whole picture in memory; the folder and the file are
// made only once the picture has passed the checks before its decoding, and
// a failure part-way leaves neither the file nor anything in its place.
std::uint64_t convertEntryToFile(Bundle &b, const tv::BundleEntry &e, bool png, const std::string &path,
                                 const std::string &directory = {})
{
    const tv::PictureKind kind = tv::bmpSaveDecoderFor(e.name);
    if (png || kind != tv::PictureKind::Tga || !tv::entryTypeOf(e.name).saveBmpEnabled) {
        const std::vector<std::uint8_t> bytes = convertEntry(b, e, png);
        makeDirectory(directory);
        writeFile(path, bytes);
        return bytes.size();
    }
    try {
        return tv::savePictureEntryAsBmp(kind, b.open.file(), e, path, {}, {}, {}, [&] { makeDirectory(directory); })
            .size;
    } catch (const tv::SaveError &f) {
        throw Failure(f.what()); // names the file
    } catch (const tv::Error &err) {
        throw Failure(b.where(&e) + err.what());
    }
}

int convertOne(const std::string &bundlePath, const std::string &entryName, const std::string &outPath)
{
    auto b = openBundle(bundlePath);
    const tv::BundleEntry &e = findEntry(*b, entryName);
    convertEntryToFile(*b, e, endsWithPng(outPath), outPath);
    return kExitOk;
}

int convertAll(const std::string &bundlePath, const std::string &dir, const std::vector<std::string> &patterns,
               bool png, bool quiet)
{
    auto b = openBundle(bundlePath);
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
        bar.update(i, tv::displayName(e.name));
        const auto relative = tv::extractRelativePath(e.name);
        if (!relative) {
            ++skipped.skippedUnsafeNames;
            bar.printLine(skipLine(*b, e, tv::ExtractOutcome::SkippedUnsafeName));
            continue;
        }
        std::string file = tv::suggestedBmpName(relative->file);
        if (png)
            file.replace(file.size() - 4, 4, ".png");
        const std::string directory = tv::entryDirectory(base, *relative);
        const std::string path = directory + file;
        try {
            const auto earlier = written.find(path);
            if (earlier != written.end())
                throw Failure(b->where(&e) + "not converted: its picture would replace " + inQuotes(path) +
                              ", written from " + inQuotes(tv::displayName(earlier->second->name)));
            bytesWritten += convertEntryToFile(*b, e, png, path, directory);
            written.emplace(path, &e);
            ++converted;
        } catch (const Failure &f) {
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
    return failed == 0 && unmatched.empty() ? kExitOk : kExitFailed;
}

} // namespace

CLI::App *declareConvert(CLI::App &app, CommandLine &line)
{
    CLI::App *convert =
        app.add_subcommand("convert", "Write a picture entry as BMP, as \"Save as BMP...\" does, or as PNG.");
    addBundleArgument(*convert, line);
    convert
        ->add_option("ARGS", line.convertArgs,
                     "ENTRY OUT: the entry and the file to write (PNG when it ends in .png); "
                     "with --all: PATTERN... choosing the picture entries")
        ->type_name("");
    convert
        ->add_option("--all", line.allDir,
                     "Convert every picture entry (.bmp, .til, .tga, .laf) below this folder, "
                     "keeping the folder structure")
        ->type_name("DIR");
    convert->add_option("--format", line.format, "With --all: the files to write, bmp (the default) or png")
        ->check(CLI::IsMember({"bmp", "png"}))
        ->type_name("FORMAT");
    addQuietFlag(*convert, line, "With --all: no progress bar and no summary");
    convert->footer("Examples:\n  tovrin convert DATA000.LAB 'textures\\sky.tga' sky.png\n"
                    "  tovrin convert DATA000.LAB --all pictures --format png '*.til'\n");
    return convert;
}

int cmdConvert(const CommandLine &line)
{
    if (line.allDir)
        return convertAll(line.bundle, *line.allDir, line.convertArgs, line.format.value_or("bmp") == "png",
                          line.quiet);
    if (line.format)
        throw UsageFailure("convert: --format goes with --all; a single picture takes its format from OUT");
    if (line.convertArgs.size() != 2)
        throw UsageFailure("convert: needs BUNDLE ENTRY OUT, or BUNDLE --all DIR [PATTERN...]");
    return convertOne(line.bundle, line.convertArgs[0], line.convertArgs[1]);
}

} // namespace tvcli
