// JSON written straight to text in the layout of a pretty-printer with an
// indent of two (nlohmann::json::dump(2)): the export writes thousands of
// small documents, and building a document tree for each would cost more
// than the rest of the writing.
#pragma once

#include <string>
#include <string_view>

// Members of objects and items of arrays with their commas and indentation;
// `open`/`close` nest. A key of nullptr is an array item. Text that is not
// UTF-8 has its bad bytes replaced, as JSON must be UTF-8.
class json_writer {
public:
    std::string text;

    void open(const char *key, char bracket);
    void close(char bracket);
    void string(const char *key, std::string_view value);
    void number(const char *key, long long value);
    void boolean(const char *key, bool value);
    void null(const char *key);
    // The document, ending in a newline, moved out of the writer.
    std::string finish();

private:
    void item(const char *key);
    void indent() { text.append(std::size_t(depth_) * 2, ' '); }

    int depth_ = 0;
    bool first_ = true;
};
