#include "GzipUnpack.h"

#include "Bundle.h"
#include "CodePage.h"
#include "LargeBuffer.h"
#include "TempFiles.h"

#include <zlib.h>

#include <algorithm>

namespace tv {

namespace {

std::string quoted(std::string_view entryName) { return "\"" + win1252ToUtf8(entryName) + "\""; }

class GzFile {
public:
    explicit GzFile(const std::string &path) : m_file(gzopen(path.c_str(), "rb")) {}
    ~GzFile()
    {
        if (m_file)
            gzclose(m_file);
    }
    GzFile(const GzFile &) = delete;
    GzFile &operator=(const GzFile &) = delete;
    gzFile get() const { return m_file; }

private:
    gzFile m_file;
};

// A gzip stream ends with its unpacked size modulo 2^32: a hint for the
// room to reserve, never trusted beyond the limit.
std::size_t sizeHintOf(std::span<const std::uint8_t> packed)
{
    if (!hasGzipSignature(packed) || packed.size() < 18)
        return packed.size();
    const std::uint8_t *t = packed.data() + packed.size() - 4;
    return std::size_t(t[0]) | std::size_t(t[1]) << 8 | std::size_t(t[2]) << 16 | std::size_t(t[3]) << 24;
}

std::vector<std::uint8_t> gunzip(const std::string &path, std::string_view entryName,
                                 const std::string &openFailedMessage, std::size_t limit, std::size_t sizeHint)
{
    GzFile file(path);
    if (!file.get())
        throw UnpackOpenError(openFailedMessage);
    // A larger input buffer than zlib's default costs nothing and saves reads.
    gzbuffer(file.get(), 128 * 1024);

    std::vector<std::uint8_t> out;
    // Room for the last piece too, so a right hint means no reallocation.
    reserveLarge(out, std::min(sizeHint, limit) + kGzipPieceSize);
    for (;;) {
        const std::size_t at = out.size();
        if (at + kGzipPieceSize > out.capacity())
            reserveLarge(out, std::max(2 * out.capacity(), at + kGzipPieceSize));
        out.resize(at + kGzipPieceSize);
        const int n = gzread(file.get(), out.data() + at, unsigned(kGzipPieceSize));
        if (n < 0) {
            int code = 0;
            const char *why = gzerror(file.get(), &code);
            throw FormatError("The packed data of " + quoted(entryName) + " is damaged (" +
                              (why && *why ? why : "read error") + ").");
        }
        out.resize(at + std::size_t(n));
        if (out.size() > limit)
            throw FormatError(quoted(entryName) + " unpacks to more than " + std::to_string(limit >> 20) +
                              " MiB, more than any picture needs; it is taken as damaged.");
        if (n == 0)
            break;
    }
    // gzread ends quietly on data that stops inside the packed stream; only
    // the error state tells, and a cut-off picture must not pass as whole.
    int code = Z_OK;
    const char *why = gzerror(file.get(), &code);
    if (code != Z_OK)
        throw FormatError("The packed data of " + quoted(entryName) + " ends early (" +
                          (why && *why ? why : "unexpected end of file") + ").");
    return out;
}

} // namespace

bool hasGzipSignature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

std::vector<std::uint8_t> gunzipFile(const std::string &path, std::string_view entryName,
                                     const std::string &openFailedMessage, std::size_t limit)
{
    return gunzip(path, entryName, openFailedMessage, limit, 0);
}

std::vector<std::uint8_t> unpackThroughTempFile(std::span<const std::uint8_t> packed, const std::string &tempPath,
                                                std::string_view entryName, const std::string &openFailedMessage,
                                                std::size_t limit)
{
    {
        OutputFile file(tempPath, TempFiles::kFileMode);
        file.write(packed.data(), packed.size());
        file.close();
    }
    return gunzip(tempPath, entryName, openFailedMessage, limit, sizeHintOf(packed));
}

} // namespace tv
