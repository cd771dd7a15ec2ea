// manifest.json read back: the pictures are read as the parser meets them,
// so where they stand in the file, what surrounds them and what is given
// twice must not change what is read or which fault is named first.
#include "manifest_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string costume = R"({"costume": 0, "mode": "MI2", "colors": 16, "palette": [)"
                            R"("#000000","#010101","#020202","#030303","#040404","#050505","#060606","#070707",)"
                            R"("#080808","#090909","#0a0a0a","#0b0b0b","#0c0c0c","#0d0d0d","#0e0e0e","#0F0F0F"]})";

std::string picture(int table, int image, const std::string &extra = "")
{
    return R"({"file": "c0_t)" + std::to_string(table) + "_i" + std::to_string(image) +
           R"(.png", "costume": 0, "table": )" + std::to_string(table) + R"(, "image": )" + std::to_string(image) +
           R"(, "width": 3, "height": 4, "x": -1, "y": -4)" + extra + "}";
}

TEST(ManifestReader, ReadsThePicturesWhereverTheyStandAndWhateverSurroundsThem)
{
    struct case_ {
        const char *what;
        std::string text;
        std::size_t pictures;
        int last_table;
    };
    const case_ cases[] = {
        {"as the export writes it",
         R"({"file": "GAME.001", "costume_count": 1, "costumes": [)" + costume + R"(], "images": [)" + picture(0, 0) +
             "," + picture(1, 2) + "]}",
         2, 1},
        {"pictures before the costumes, among keys it does not know",
         R"({"images": [)" + picture(0, 0) + "," + picture(3, 1, R"(, "note": {"a": [1, {"b": []}]})") +
             R"(], "animations": [{"images": [5]}], "costume_count": 1, "costumes": [)" + costume + "]}",
         2, 3},
        {"a list given twice: the last counts",
         R"({"images": [)" + picture(0, 0) + "," + picture(0, 1) + R"(], "costume_count": 1, "costumes": [)" + costume +
             R"(], "images": [)" + picture(7, 0) + "]}",
         1, 7},
        {"a key of a picture given twice: the last counts",
         R"({"costume_count": 1, "costumes": [)" + costume + R"(], "images": [)" + picture(0, 0, R"(, "table": 9)") +
             "]}",
         1, 9},
        {"no pictures", R"({"costume_count": 1, "costumes": [)" + costume + R"(], "images": []})", 0, -1},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.what);
        const outcome<import_manifest> m = read_manifest(c.text);
        ASSERT_TRUE(m.ok()) << m.error;
        EXPECT_EQ(m.value.costume_count, 1);
        ASSERT_EQ(m.value.costumes.size(), 1u);
        EXPECT_EQ(m.value.costumes[0].palette[15].r, 15);
        ASSERT_EQ(m.value.images.size(), c.pictures);
        if (c.pictures == 0)
            continue;
        const manifest_picture_entry &last = m.value.images.back();
        EXPECT_EQ(last.table, c.last_table);
        EXPECT_EQ(last.file, "c0_t" + std::to_string(c.last_table == 9 ? 0 : c.last_table) + "_i" +
                                 std::to_string(last.image) + ".png");
        EXPECT_EQ(last.width, 3);
        EXPECT_EQ(last.height, 4);
        EXPECT_EQ(last.x, -1);
        EXPECT_EQ(last.y, -4);
    }
}

TEST(ManifestReader, NamesTheFirstFaultInTheOrderItChecks)
{
    const std::string head = R"({"costume_count": 1, "costumes": [)" + costume + "], ";
    struct case_ {
        const char *what;
        std::string text;
        const char *error;
    };
    const case_ cases[] = {
        {"not JSON", R"({"costume_count": 1, "images": [)" + picture(0, 0) + ",", "the manifest is not valid JSON"},
        {"something after the object", head + R"("images": []} [])", "the manifest is not valid JSON"},
        {"a list", "[" + picture(0, 0) + "]", "the manifest is not a JSON object"},
        {"no images", head + R"("sheets": []})", "the manifest: \"images\" is missing or not a list"},
        {"images not a list", head + R"("images": {"0": )" + picture(0, 0) + "}}",
         "the manifest: \"images\" is missing or not a list"},
        {"images a list, then not", head + R"("images": [], "images": 3})",
         "the manifest: \"images\" is missing or not a list"},
        {"a picture that is no object", head + R"("images": [)" + picture(0, 0) + ", 5]}",
         "images[1]: is not an object"},
        {"a picture that is a list", head + R"("images": [[)" + picture(0, 0) + "]]}", "images[0]: is not an object"},
        {"the first of two bad pictures",
         head + R"("images": [)" + picture(0, 0) + "," + picture(16, 0) + "," + picture(0, 0, R"(, "x": "left")") +
             "]}",
         "images[1]: \"table\" is 16, not from 0 to 15"},
        {"a bad picture in a list given over",
         head + R"("images": [7], "images": [)" + picture(0, 0, R"(, "y": 1.5)") + "]}",
         "images[0]: \"y\" is not a whole number"},
        {"a path for a file", head + R"("images": [)" + picture(0, 0, R"(, "file": "../x.png")") + "]}",
         "images[0]: \"file\" is not a plain file name"},
        {"a bad costume before a bad picture (the costumes are checked first)",
         R"({"images": [5], "costume_count": 1, "costumes": [{"costume": 0, "mode": "X"}]})",
         "costumes[0]: \"mode\" is \"X\", not MI2 or DOTT"},
        {"no costume count before a bad picture", R"({"images": [5], "costumes": []})",
         "the manifest: \"costume_count\" is missing"},
    };
    for (const case_ &c : cases) {
        SCOPED_TRACE(c.what);
        const outcome<import_manifest> m = read_manifest(c.text);
        EXPECT_EQ(m.error, c.error);
        EXPECT_TRUE(m.value.images.empty());
        EXPECT_TRUE(m.value.costumes.empty());
    }
}

}   // namespace
