// The outcome of an export, read once every task has run: each failure
// reported in costume order, what was written counted, and the manifest.
#include "export_jobs.h"
#include "text_export.h"

#include <span>

namespace {

void report_pictures(costume_result &result, std::FILE *err, export_totals &totals, export_outcome &outcome)
{
    const int c = result.info.costume;
    for (const costume_result::cell &cell : result.cells) {
        if (cell.task->skipped)
            continue;
        if (!cell.task->ok) {
            std::fprintf(err, "%s: costume %d, table %d, image %d: %s\n", export_program_name, c, cell.numbers.table,
                         cell.numbers.image, cell.task->error.c_str());
            outcome.ok = false;
            continue;
        }
        ++totals.images;
        totals.png_bytes += cell.task->png_bytes;
        outcome.images.push_back(cell.numbers);
    }
}

void report_sheet(costume_result &result, std::FILE *err, export_totals &totals, export_outcome &outcome)
{
    if (!result.sheet || result.sheet->skipped)
        return;
    if (!result.sheet->ok) {
        std::fprintf(err, "%s: costume %d, sheet: %s\n", export_program_name, result.info.costume,
                     result.sheet->error.c_str());
        outcome.ok = false;
        return;
    }
    result.info.sheet = result.sheet->names.front();
    ++totals.sheets;
    totals.png_bytes += result.sheet->png_bytes;
}

void report_animations(costume_result &result, std::FILE *err, export_totals &totals, export_outcome &outcome)
{
    if (!result.animations || result.animations->skipped)
        return;
    const costume_animations &animated = *result.animations;
    for (const manifest_animation_error &e : animated.errors) {
        std::fprintf(err, "%s: costume %d: %s\n", export_program_name, result.info.costume, e.error.c_str());
        outcome.ok = false;
    }
    result.info.animations = animated.written;
    result.info.animation_errors = animated.errors;
    totals.animations += int(animated.written.size());
    totals.animation_bytes += animated.bytes;
}

}   // namespace

export_outcome gather_outcome(std::vector<costume_result> &results, std::FILE *err, export_totals &totals)
{
    export_outcome outcome;
    outcome.costumes.reserve(results.size());
    for (costume_result &result : results) {
        report_pictures(result, err, totals, outcome);
        report_sheet(result, err, totals, outcome);
        report_animations(result, err, totals, outcome);
        outcome.costumes.push_back(std::move(result.info));
    }
    return outcome;
}

bool write_manifest(output_dir &out, const std::string &lec_name, int costumes_in_file, const export_outcome &outcome,
                    std::string &error)
{
    const std::string text = manifest_with_texts(
        manifest_text(lec_name, costumes_in_file, outcome.costumes, outcome.images,
                      outcome.rooms ? &*outcome.rooms : nullptr, outcome.fonts.empty() ? nullptr : &outcome.fonts),
        outcome.texts_entry);
    return out.write("manifest.json", std::span(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()),
                     error);
}
