// What the preview benchmarks share: their options (the first file, the runs,
// the work area), the photograph-like picture they make when none is given,
// and the median of their times.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imagefiles/vanteloImaging.h"

namespace vantelo::bench {

struct Options {
    QString file;
    int runs = 10;
    int width = 1920;
    int height = 1080;
};

inline bool parse(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--file") && hasValue)
            options.file = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--runs") && hasValue)
            options.runs = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--width") && hasValue)
            options.width = std::max(320, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--height") && hasValue)
            options.height = std::max(240, std::atoi(argv[++i]));
        else
            return false;
    }
    return true;
}

// A photograph-like picture: smooth colour fields with fine grain.
inline bool writePhoto(const std::string& path, int width, int height)
{
    auto bitmap = Bitmap::create(width, height);
    if (!bitmap)
        return false;
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = bitmap->row(y);
        for (int x = 0; x < width; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = int(seed >> 28) - 8;
            const double u = double(x) / width;
            const double v = double(y) / height;
            const int r = std::clamp(int(128 + 100 * std::sin(6 * u + 2 * v)) + grain, 0, 255);
            const int g = std::clamp(int(128 + 100 * std::cos(5 * v - u)) + grain, 0, 255);
            const int b = std::clamp(int(255 * u * v) + grain, 0, 255);
            row[x] = argb(255, std::uint32_t(r), std::uint32_t(g), std::uint32_t(b));
        }
    }
    EncodeOptions options;
    options.jpegQuality = 90;
    return writeImageFile(path, *bitmap, 24, options).ok();
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// The first file of a run: the one given, or a 4000 x 3000 photograph made
/// in `dir`. Empty (with a message) when the options are wrong or the file
/// cannot be made; `status` is then the exit code.
inline std::string startRun(int argc, char** argv, const char* program, const QTemporaryDir& dir, Options& options,
                            int& status)
{
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--file PATH] [--runs N] [--width W --height H]\n", program);
        status = 2;
        return {};
    }
    std::string file = options.file.toStdString();
    if (file.empty()) {
        file = dir.filePath(QStringLiteral("photo.jpg")).toStdString();
        if (!writePhoto(file, 4000, 3000)) {
            std::fprintf(stderr, "cannot write %s\n", file.c_str());
            status = 1;
            return {};
        }
    }
    status = 0;
    return file;
}

}  // namespace vantelo::bench
