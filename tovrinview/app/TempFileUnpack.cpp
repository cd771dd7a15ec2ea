#include "TempFileUnpack.h"

#include "Bundle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv {

namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::string &path)
    {
        do
            m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        while (m_fd < 0 && errno == EINTR);
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace

std::vector<std::uint8_t> gunzipFile(const std::string &path, std::string_view entryName,
                                     const std::string &openFailedMessage, std::size_t limit)
{
    const ReadOnlyFile file(path);
    if (file.fd() < 0)
        throw UnpackOpenError(openFailedMessage);
    std::vector<std::uint8_t> packed;
    struct stat st {};
    // Only a hint for the room: the bytes read decide.
    if (::fstat(file.fd(), &st) == 0 && st.st_size > 0)
        packed.reserve(std::size_t(st.st_size));
    std::uint8_t piece[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd(), piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwUnreadablePackedData(entryName, path, std::strerror(errno));
        if (n == 0)
            break;
        packed.insert(packed.end(), piece, piece + n);
    }
    return gunzip(packed, entryName, limit, path);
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
    return gunzipFile(tempPath, entryName, openFailedMessage, limit);
}

UnpackFn unpackThroughTempFiles(TempFiles &temp)
{
    return
        [&temp](PictureKind kind, std::span<const std::uint8_t> packed, std::string_view entryName, std::size_t limit) {
            if (kind == PictureKind::Tga)
                return unpackThroughTempFile(packed, temp.tgaImagePath(), entryName, kTgaOpenFailedMessage, limit);
            return unpackThroughTempFile(packed, temp.tilePath(), entryName, kTileOpenFailedMessage, limit);
        };
}

} // namespace tv
