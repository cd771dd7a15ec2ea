// The viewer's three scratch files live in one directory made for this run
// (mode 0700), never at a fixed shared path where another user could plant
// or read them.
#pragma once

#include <string>
#include <vector>

namespace tv {

class TempFiles {
public:
    // The fixed names the decoders and the audio player use.
    static constexpr const char *kTgaImage = "tga_image.tmp";
    static constexpr const char *kTile = "tile.tmp";
    static constexpr const char *kAudio = "audio.aif";
    // The files are the user's alone, like their directory (mode 0700).
    static constexpr unsigned kFileMode = 0600;

    // baseDir empty: $TMPDIR, or /tmp when that is unset.
    explicit TempFiles(std::string baseDir = {});
    ~TempFiles();
    TempFiles(const TempFiles &) = delete;
    TempFiles &operator=(const TempFiles &) = delete;

    // Path of one of the three files; the directory is made on first use
    // (throws FileError when it cannot be).
    std::string path(const char *name);
    std::string tgaImagePath() { return path(kTgaImage); }
    std::string tilePath() { return path(kTile); }
    std::string audioPath() { return path(kAudio); }

    bool hasDirectory() const { return !m_dir.empty(); }
    const std::string &directory() const { return m_dir; }

    // Whether the file `name` exists now (false when no directory was made).
    bool exists(const char *name) const;
    // Deletes `name` if it exists; returns false when a deletion failed.
    bool remove(const char *name);
    // Removes the directory itself once it is empty; false when that failed.
    bool removeDirectory();

private:
    std::string m_base;
    std::string m_dir;
};

} // namespace tv
