// The shared Pillow reader under the names the ripper's tests use.
#pragma once

#include "process.h"
#include "testsupport/Pillow.h"

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace pillow {

using picture = testsupport::PillowPicture;

// The pictures by path; a file Pillow cannot read is missing from the map
// and its complaint is in `errors`.
inline std::map<std::string, picture> read(const std::vector<std::string> &paths, std::string &errors)
{
    return testsupport::readWithPillow(paths, errors);
}

// Every frame of an animated picture as a viewer shows it, each frame's
// disposal of the one before applied.
struct animation {
    std::string format;   // "GIF"
    int width = 0, height = 0;
    int loop = -1;         // the loop count, 0 = forever; -1 when the file gives none
    int transparency = -1; // the transparent colour number; -1 when none
    int background = -1;   // the background colour number
    std::vector<int> durations;   // milliseconds, per frame
    std::vector<int> disposals;   // disposal method, per frame
    std::vector<picture> frames;
};

inline std::map<std::string, animation> read_animations(const std::vector<std::string> &paths, std::string &errors)
{
    static const char *script = "import sys\n"
                                "from PIL import Image\n"
                                "out = sys.stdout.buffer\n"
                                "for path in sys.argv[1:]:\n"
                                "    try:\n"
                                "        im = Image.open(path)\n"
                                "        n = getattr(im, 'n_frames', 1)\n"
                                "        out.write(('OK %s %d %d %d %d %d %d\\n' % (im.format, im.width, im.height, n,"
                                " im.info.get('loop', -1), im.info.get('transparency', -1),"
                                " im.info.get('background', -1))).encode())\n"
                                "        for i in range(n):\n"
                                "            im.seek(i)\n"
                                "            im.load()\n"
                                "            data = im.convert('RGBA').tobytes()\n"
                                "            out.write(('%d %d %d\\n' % (im.info.get('duration', -1),"
                                " getattr(im, 'disposal_method', -1), len(data))).encode())\n"
                                "            out.write(data)\n"
                                "    except Exception as e:\n"
                                "        out.write(('ERR %s\\n' % str(e).replace('\\n', ' ')).encode())\n";
    std::vector<std::string> args = {"-c", script};
    args.insert(args.end(), paths.begin(), paths.end());
    const process::result r = process::run("/usr/bin/python3", args);
    std::map<std::string, animation> read;
    errors = r.err;
    std::size_t pos = 0;
    const auto line = [&](std::string &text) {
        const std::size_t newline = r.out.find('\n', pos);
        if (newline == std::string::npos)
            return false;
        text = r.out.substr(pos, newline - pos);
        pos = newline + 1;
        return true;
    };
    for (const std::string &path : paths) {
        std::string text;
        if (!line(text)) {
            errors += path + ": no answer from Pillow\n";
            return read;
        }
        std::istringstream head(text);
        std::string status;
        head >> status;
        if (status != "OK") {
            errors += path + ": " + text + "\n";
            continue;
        }
        animation a;
        int count = 0;
        head >> a.format >> a.width >> a.height >> count >> a.loop >> a.transparency >> a.background;
        for (int i = 0; i < count; ++i) {
            std::size_t length = 0;
            int duration = 0, disposal = 0;
            if (!line(text) || !(std::istringstream(text) >> duration >> disposal >> length) ||
                pos + length > r.out.size()) {
                errors += path + ": Pillow's frames end early\n";
                return read;
            }
            picture p;
            p.format = a.format;
            p.mode = "RGBA";
            p.width = a.width;
            p.height = a.height;
            p.rgba.assign(r.out.begin() + std::ptrdiff_t(pos), r.out.begin() + std::ptrdiff_t(pos + length));
            pos += length;
            a.durations.push_back(duration);
            a.disposals.push_back(disposal);
            a.frames.push_back(std::move(p));
        }
        read.emplace(path, std::move(a));
    }
    return read;
}

} // namespace pillow
