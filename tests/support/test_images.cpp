// Pictures, temporary folders and file helpers shared by the test suites.
#include "test_images.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vantelo::test {

Bitmap makePositional(int width, int height, std::uint8_t alpha)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y, argb(alpha, (x * 10) & 0xFF, (y * 10) & 0xFF, ((x + y) * 5) & 0xFF));
    return b;
}

Bitmap makeGradient(int width, int height)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            b.setPixel(x, y,
                       argb(255, x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                            ((x + y) * 255) / std::max(1, width + height - 2)));
    return b;
}

Bitmap makeFewColours(int width, int height, int colours)
{
    Bitmap b = Bitmap::create(width, height).take();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int k = ((x / 3) + (y / 2) * 7) % colours;
            b.setPixel(x, y, argb(255, (k * 37) & 0xFF, (k * 91) & 0xFF, (k * 13 + 5) & 0xFF));
        }
    return b;
}

TempDir::TempDir()
{
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/vantelo-test-XXXXXX";
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back(0);
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = name.data();
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string fixture(const std::string& relative) { return std::string(VANTELO_FIXTURES) + "/" + relative; }

}  // namespace vantelo::test
