#include "testsupport/Pillow.h"

#include "testsupport/Process.h"

#include <sstream>

namespace testsupport {

namespace {

// Runs `perFile` (Python, indented for the loop's try block, with the file
// opened as `im`) once for every path, in one interpreter; a file Pillow
// cannot read answers "ERR" and its complaint on one line.
ProcessResult runPillow(const std::string &perFile, const std::vector<std::string> &paths)
{
    const std::string script = "import sys\n"
                               "from PIL import Image\n"
                               "out = sys.stdout.buffer\n"
                               "for path in sys.argv[1:]:\n"
                               "    try:\n"
                               "        im = Image.open(path)\n" +
                               perFile +
                               "    except Exception as e:\n"
                               "        out.write(('ERR %s\\n' % str(e).replace('\\n', ' ')).encode())\n";
    std::vector<std::string> args = {"-c", script};
    args.insert(args.end(), paths.begin(), paths.end());
    return runProcess("/usr/bin/python3", args);
}

} // namespace

std::map<std::string, PillowPicture> readWithPillow(const std::vector<std::string> &paths, std::string &errors)
{
    const ProcessResult r = runPillow("        im.load()\n"
                                      "        data = im.convert('RGBA').tobytes()\n"
                                      "        out.write(('OK %s %s %d %d %d\\n' % (im.format, im.mode, im.width,"
                                      " im.height, len(data))).encode())\n"
                                      "        out.write(data)\n",
                                      paths);
    std::map<std::string, PillowPicture> pictures;
    errors = r.err;
    std::size_t pos = 0;
    for (const std::string &path : paths) {
        const std::size_t newline = r.out.find('\n', pos);
        if (newline == std::string::npos) {
            errors += path + ": no answer from Pillow\n";
            break;
        }
        std::istringstream head(r.out.substr(pos, newline - pos));
        pos = newline + 1;
        std::string status;
        head >> status;
        if (status != "OK") {
            errors += path + ": " + head.str() + "\n";
            continue;
        }
        PillowPicture p;
        std::size_t length = 0;
        head >> p.format >> p.mode >> p.width >> p.height >> length;
        if (pos + length > r.out.size()) {
            errors += path + ": Pillow's pixels end early\n";
            break;
        }
        p.rgba.assign(r.out.begin() + std::ptrdiff_t(pos), r.out.begin() + std::ptrdiff_t(pos + length));
        p.ok = true;
        pos += length;
        pictures.emplace(path, std::move(p));
    }
    return pictures;
}

PillowPicture readWithPillow(const std::string &path)
{
    std::string errors;
    auto pictures = readWithPillow(std::vector<std::string>{path}, errors);
    if (pictures.empty()) {
        PillowPicture p;
        p.error = errors;
        return p;
    }
    return std::move(pictures.begin()->second);
}

std::map<std::string, PillowAnimation> readAnimationsWithPillow(const std::vector<std::string> &paths,
                                                                std::string &errors)
{
    const ProcessResult r =
        runPillow("        n = getattr(im, 'n_frames', 1)\n"
                  "        out.write(('OK %s %d %d %d %d %d %d\\n' % (im.format, im.width, im.height, n,"
                  " im.info.get('loop', -1), im.info.get('transparency', -1),"
                  " im.info.get('background', -1))).encode())\n"
                  "        for i in range(n):\n"
                  "            im.seek(i)\n"
                  "            im.load()\n"
                  "            data = im.convert('RGBA').tobytes()\n"
                  "            out.write(('%d %d %d\\n' % (im.info.get('duration', -1),"
                  " getattr(im, 'disposal_method', -1), len(data))).encode())\n"
                  "            out.write(data)\n",
                  paths);
    std::map<std::string, PillowAnimation> read;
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
        PillowAnimation a;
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
            PillowPicture p;
            p.format = a.format;
            p.mode = "RGBA";
            p.width = a.width;
            p.height = a.height;
            p.rgba.assign(r.out.begin() + std::ptrdiff_t(pos), r.out.begin() + std::ptrdiff_t(pos + length));
            p.ok = true;
            pos += length;
            a.durations.push_back(duration);
            a.disposals.push_back(disposal);
            a.frames.push_back(std::move(p));
        }
        read.emplace(path, std::move(a));
    }
    return read;
}

std::vector<std::uint8_t> bgraToRgba(const std::vector<std::uint8_t> &bgra)
{
    std::vector<std::uint8_t> out(bgra.size());
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        out[i] = bgra[i + 2];
        out[i + 1] = bgra[i + 1];
        out[i + 2] = bgra[i];
        out[i + 3] = bgra[i + 3];
    }
    return out;
}

} // namespace testsupport
