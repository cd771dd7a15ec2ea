#include "sheet.h"

#include <algorithm>
#include <cstring>

sheet_plan plan_sheet(const costume_data &costume)
{
    sheet_plan plan;
    for (int t = 0; t < max_tables; ++t) {
        std::uint64_t x = 0;
        std::uint64_t row_height = 0;
        const costume_table &table = costume.tables[std::size_t(t)];
        for (int i = 0; i < table.image_count; ++i) {
            const costume_picture *picture = costume.image(t, i);
            if (!picture || !picture->valid)
                continue;
            const costume_picture &img = *picture;
            plan.cells.push_back(sheet_cell{t, i, int(x), int(plan.height), &img, table.picture[std::size_t(i)]});
            x += img.width;
            row_height = std::max<std::uint64_t>(row_height, img.height);
        }
        // 256 slots of at most 65535 pixels: every position fits an int.
        plan.width = std::max(plan.width, x);
        plan.height += row_height;
    }
    return plan;
}

std::vector<std::uint8_t> compose_sheet(const sheet_plan &plan)
{
    std::vector<std::uint8_t> sheet;
    compose_sheet_into(plan, sheet);
    return sheet;
}

void compose_sheet_into(const sheet_plan &plan, std::vector<std::uint8_t> &sheet)
{
    sheet.assign(std::size_t(plan.width * plan.height), 0);
    for (const sheet_cell &cell : plan.cells) {
        const costume_picture &img = *cell.record;
        for (int y = 0; y < img.height; ++y)
            std::memcpy(sheet.data() + (std::size_t(cell.sheet_y) + std::size_t(y)) * std::size_t(plan.width) +
                            std::size_t(cell.sheet_x),
                        img.pixels.data() + std::size_t(y) * img.width, img.width);
    }
}

std::vector<rgb8> costume_colors(const costume_data &costume, const room_palette &palette)
{
    std::vector<rgb8> colors;
    for (int m = 0; m < costume.color_count; ++m)
        colors.push_back(palette[costume.color_map[std::size_t(m)]]);
    return colors;
}
