// Text entries: any bytes shown in the text window and saved unedited come
// back exactly, and every character shown is one the window can hold back.
#include "TextTable.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const tv::WindowText shown = tv::textFromEntry({data, size});
    const tv::EntryText back = tv::entryFromText(shown.text, shown);
    FUZZ_CHECK(back.unencodableCount == 0);
    FUZZ_CHECK(back.bytes.size() == size);
    for (std::size_t i = 0; i < size; ++i)
        FUZZ_CHECK(back.bytes[i] == data[i]);
    // An edit at the end (one more line) keeps every byte before it.
    std::u16string edited = shown.text;
    edited += u"\nX";
    const tv::EntryText more = tv::entryFromText(edited, shown);
    FUZZ_CHECK(more.unencodableCount == 0);
    FUZZ_CHECK(more.bytes.size() >= size + 2);
    for (std::size_t i = 0; i < size; ++i)
        FUZZ_CHECK(more.bytes[i] == data[i]);
    return 0;
}
