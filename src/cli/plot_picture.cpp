/*
 * Turns a tool window's drawing into text lines or a PNG image without an image library. PlotText
 * prints each rectangle, then each line, then each text as one line. PlotPng sizes a white Raster
 * and paints rectangles before lines. It then wraps the pixel rows in stored zlib blocks and in
 * IHDR, IDAT and IEND chunks, each with its length and CRC. WritePlotFile writes either result
 * through SafeFile.
 */
#include "cli/plot_picture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/safe_file.h"

namespace qdm {
namespace {

// Gives the colour as a lowercase #rrggbb string, so {255, 0, 16} gives #ff0010; seven characters
// and the terminator fill the eight-byte buffer.
std::string Hex(const ReportColour& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.red, c.green, c.blue);
    return text;
}

// Escapes only line breaks, double quotes and backslashes, so a text stays on one output line and
// its closing quote can be found: say "hi" becomes say \"hi\".
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out;
}

// Stores three bytes per pixel, row after row from the top, and starts all white because every
// byte is 255.
class Raster {
  public:
    Raster(int32_t width, int32_t height)
        : width_(width),
          height_(height),
          rgb_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 255) {}
    // Points outside the canvas are dropped, so shapes may reach past the edges or have negative
    // coordinates.
    void Put(int32_t x, int32_t y, const ReportColour& c) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return;
        uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
        p[0] = c.red;
        p[1] = c.green;
        p[2] = c.blue;
    }
    // Bresenham from the start point up to, not including, the end point.
    void Line(const ReportLine& l) {
        int32_t x = l.x0;
        int32_t y = l.y0;
        const int32_t dx = std::abs(l.x1 - l.x0);
        const int32_t dy = -std::abs(l.y1 - l.y0);
        const int32_t sx = l.x0 < l.x1 ? 1 : -1;
        const int32_t sy = l.y0 < l.y1 ? 1 : -1;
        int32_t error = dx + dy;
        // The loop ends on reaching the end point before drawing it, so a line whose two ends are
        // equal draws nothing, and a line from (0,0) to (3,0) sets x = 0, 1 and 2.
        while (x != l.x1 || y != l.y1) {
            Put(x, y, l.colour);
            const int32_t twice = 2 * error;
            if (twice >= dy) {
                error += dy;
                x += sx;
            }
            if (twice <= dx) {
                error += dx;
                y += sy;
            }
        }
    }
    void Rect(const ReportRect& r) {
        // A filled rectangle gets a black one-pixel border around its colour; an outline draws
        // only its border, in its own colour.
        const ReportColour edge = r.filled ? ReportColour{0, 0, 0} : r.colour;
        // Right and bottom are exclusive: left 0 and right 3 cover x 0 to 2, where 0 and 2 are
        // border and 1 is the only inner column.
        for (int32_t y = r.top; y < r.bottom; ++y) {
            for (int32_t x = r.left; x < r.right; ++x) {
                const bool border =
                    x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1;
                if (border)
                    Put(x, y, edge);
                else if (r.filled)
                    Put(x, y, r.colour);
            }
        }
    }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const std::vector<uint8_t>& rgb() const { return rgb_; }

  private:
    int32_t width_;
    int32_t height_;
    std::vector<uint8_t> rgb_;
};

// Table-driven CRC-32 as PNG chunks use it; the value is inverted on entry and exit, so passing an
// earlier result as crc continues that checksum over more data.
uint32_t Crc32(const uint8_t* data, std::size_t size, uint32_t crc = 0) {
    // The table is built once, on the first call.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Writes v most significant byte first, as PNG stores its lengths and sizes: 300 gives the bytes
// 00 00 01 2C.
void PutBig32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xFF);
}

// The CRC covers the four type letters and the data, but not the length written before them.
void Chunk(std::string& out, const char* type, const std::string& data) {
    PutBig32(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    PutBig32(out, Crc32(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
}

// A zlib stream of stored (uncompressed) blocks: a plot is small, and this needs no library.
std::string StoredZlib(const std::vector<uint8_t>& raw) {
    std::string out = "\x78\x01";
    constexpr std::size_t kBlock = 65535;
    std::size_t at = 0;
    // A do-while, so that even empty input yields one final, empty block.
    do {
        // A stored block holds at most 65535 bytes, the most its 16-bit length allows: 150000
        // bytes become blocks of 65535, 65535 and 18930, and only the last is marked final.
        const std::size_t n = std::min(kBlock, raw.size() - at);
        const bool last = at + n == raw.size();
        out += static_cast<char>(last ? 1 : 0);
        // The length goes low byte first, followed by its ones' complement in the same order, as
        // deflate stored blocks require.
        out += static_cast<char>(n & 0xFF);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(~n & 0xFF);
        out += static_cast<char>((~n >> 8) & 0xFF);
        out.append(reinterpret_cast<const char*>(raw.data() + at), n);
        at += n;
    } while (at < raw.size());
    // The Adler-32 of the uncompressed bytes, written big-endian after the blocks, ends the zlib
    // stream.
    uint32_t a = 1;
    uint32_t b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    PutBig32(out, (b << 16) | a);
    return out;
}

}  // namespace

std::string PlotText(const ToolReport& report) {
    std::string out;
    char text[96];
    // Output is grouped: all rectangles, then all lines, then all texts, each group in report
    // order.
    for (const ReportRect& r : report.rects) {
        std::snprintf(text, sizeof text, "rect %d %d %d %d ", r.left, r.top, r.right, r.bottom);
        out += text + Hex(r.colour) + (r.filled ? " filled\n" : " outline\n");
    }
    for (const ReportLine& l : report.lines) {
        std::snprintf(text, sizeof text, "line %d %d %d %d ", l.x0, l.y0, l.x1, l.y1);
        out += text + Hex(l.colour) + "\n";
    }
    for (const ReportText& t : report.texts) {
        std::snprintf(text, sizeof text, "text %d %d \"", t.x, t.y);
        out += text + Escaped(t.text) + "\"\n";
    }
    return out;
}

std::string PlotPng(const ToolReport& report) {
    // With no positive canvas size, the picture grows to hold every line end and rectangle, at
    // least 1 by 1: a line ending at x 99 makes it 100 wide, although that end pixel is not drawn.
    int32_t width = report.canvasWidth;
    int32_t height = report.canvasHeight;
    if (width <= 0 || height <= 0) {
        width = 1;
        height = 1;
        for (const ReportLine& l : report.lines) {
            width = std::max({width, l.x0 + 1, l.x1 + 1});
            height = std::max({height, l.y0 + 1, l.y1 + 1});
        }
        for (const ReportRect& r : report.rects) {
            width = std::max(width, r.right);
            height = std::max(height, r.bottom);
        }
    }
    // Rectangles come first, so that lines are drawn over filled areas.
    Raster raster(width, height);
    for (const ReportRect& r : report.rects)
        raster.Rect(r);
    for (const ReportLine& l : report.lines)
        raster.Line(l);

    std::vector<uint8_t> raw;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        // Each PNG row starts with a filter-type byte; 0 leaves the row's bytes as they are.
        raw.push_back(0);  // no filter
        const uint8_t* row = raster.rgb().data() + static_cast<std::size_t>(y) * rowBytes;
        raw.insert(raw.end(), row, row + rowBytes);
    }
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    PutBig32(header, static_cast<uint32_t>(width));
    PutBig32(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", StoredZlib(raw));
    Chunk(png, "IEND", "");
    return png;
}

// True only when open, write and commit all succeed; each step runs only if the one before it did.
bool WritePlotFile(const std::string& path, const std::string& bytes) {
    SafeFile file;
    return file.Open(path) && file.Write(bytes.data(), bytes.size()) && file.Commit();
}

}  // namespace qdm
