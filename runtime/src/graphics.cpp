/*
 * Draws shapes, pictures and text into host pictures for the Graphics class. A drawing handler
 * goes through Edit, which fetches the picture's pixels as RGB, lets a function change them and
 * stores them back, so each call costs a full round trip. Text is laid out by LayOut, shared by
 * MeasureText and DrawText so that measured and drawn widths agree. Colour, font, size and style
 * live in a GraphicsRecord, whose picture pointer is borrowed: NewGraphics sets it, and
 * DetachGraphics has to clear it before the picture goes away.
 */
#include "graphics.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

#include "classes.h"
#include "hoststrings.h"
#include "pictures.h"

namespace qzruntime {

namespace {

// ---- Fonts ----

// A face fontconfig matched, and whether the bold the style asks for must be synthesised.
struct FontChoice {
    // Null when no face could be found or opened; text then measures 0 and nothing is drawn.
    FT_Face face = nullptr;
    bool embolden = false;
};

// Faces stay loaded for the life of the process: a host draws many strings in few fonts.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return library;
}

// fontconfig's configuration and caches go at exit, so that leak checks see only our own memory.
bool FontconfigReady() {
    static const bool ready = [] {
        if (!FcInit())
            return false;
        std::atexit(FcFini);
        return true;
    }();
    return ready;
}

// Two caches work together: `chosen` remembers the answer for a family and weight, `faces` the
// open face for a file and index. Families that fontconfig maps to the same file thus share one
// FT_Face, and with it the current size and glyph slot, so callers must set the size before each
// use.
FontChoice ChooseFont(const std::string &family, bool bold) {
    static std::map<std::pair<std::string, bool>, FontChoice> chosen;
    static std::map<std::pair<std::string, int>, FT_Face> faces;
    auto key = std::make_pair(family, bold);
    auto found = chosen.find(key);
    if (found != chosen.end())
        return found->second;
    FontChoice choice;
    FT_Library library = Library();
    FcPattern *pattern = library && FontconfigReady() ? FcPatternCreate() : nullptr;
    if (pattern) {
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8 *>(family.empty() ? "sans-serif" : family.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern *match = FcFontMatch(nullptr, pattern, &result);
        FcChar8 *file = nullptr;
        int index = 0, weight = FC_WEIGHT_REGULAR;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
            // `file` points into `match`, so the path is copied here before the pattern is
            // destroyed.
            auto faceKey = std::make_pair(std::string(reinterpret_cast<char *>(file)), index);
            FT_Face &face = faces[faceKey];
            if (!face && FT_New_Face(library, faceKey.first.c_str(), index, &face) != 0)
                face = nullptr;
            choice.face = face;
            // A bold request answered by a lighter face, such as a semibold one, is thickened when
            // its glyphs are loaded.
            choice.embolden = bold && weight < FC_WEIGHT_BOLD;
        }
        if (match)
            FcPatternDestroy(match);
        FcPatternDestroy(pattern);
    }
    // Failures are kept too, so a family without a usable face is not searched for again.
    chosen[key] = choice;
    return choice;
}

// Code points of UTF-8 text; a byte that starts no valid sequence stands for U+FFFD.
std::vector<uint32_t> CodePoints(const std::string &text) {
    std::vector<uint32_t> points;
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const unsigned char *end = p + text.size();
    while (p < end) {
        unsigned char lead = *p;
        // The lead byte's high bits give the number of bytes to follow, or -1 for a byte that
        // cannot lead. For E2 82 AC that is 2, the lead leaves 0x02, and the loop below builds
        // 0x82 and then 0x20AC.
        int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        uint32_t point = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // A sequence cut off by the end of the text is invalid, so the loop does not read past
        // `end`.
        bool valid = extra >= 0 && end - p > extra;
        for (int i = 1; valid && i <= extra; ++i) {
            valid = (p[i] & 0xC0) == 0x80;
            point = (point << 6) | (p[i] & 0x3F);
        }
        static const uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, surrogates and values above 0x10FFFF are refused as well. `!valid` has
        // to come first, since `extra` may be -1 and is used as an index next. Only one byte is
        // skipped, so C0 80 gives two U+FFFD.
        if (!valid || point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            points.push_back(0xFFFD);
            ++p;
            continue;
        }
        points.push_back(point);
        p += extra + 1;
    }
    return points;
}

// Lays the text out from pen position 0 in 26.6 units, calling `glyph` with each loaded glyph
// slot and its pen position; gives the advance of the whole text, or -1 without a font.
long LayOut(const TextStyle &style, const std::string &text, bool render,
            const std::function<void(FT_GlyphSlot, long)> &glyph) {
    FontChoice font = ChooseFont(style.family, style.bold);
    // Written as !(size > 0) so that a NaN size is refused too.
    if (!font.face || !(style.size > 0) || style.size > 4096)
        return -1;
    FT_Face face = font.face;
    // At 72 dpi a point is a pixel, so size 12 becomes 768 units and 12 pixels per em. The size is
    // set on every call because the face is shared.
    if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(style.size * 64)), 72, 72) != 0)
        return -1;
    long pen = 0;
    FT_UInt previous = 0;
    for (uint32_t point : CodePoints(text)) {
        FT_UInt index = FT_Get_Char_Index(face, point);
        // Index 0 means a missing glyph, or no glyph yet in `previous`; neither takes part in a
        // kerning pair.
        if (previous && index && FT_HAS_KERNING(face)) {
            FT_Vector kerning{};
            if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                pen += kerning.x;
        }
        // A glyph that fails to load takes no room and leaves `previous` as it was.
        if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
            continue;
        // Emboldening changes the loaded outline and its advance, so it has to come before
        // rendering and before the pen moves, also when only measuring.
        if (font.embolden)
            FT_GlyphSlot_Embolden(face->glyph);
        if (render && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0)
            glyph(face->glyph, pen);
        pen += face->glyph->advance.x;
        previous = index;
    }
    return pen;
}

// ---- Pixels ----

void Blend(RGBImage &image, int32_t x, int32_t y, int32_t rgb, int alpha) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height || alpha <= 0)
        return;
    uint8_t *pixel = &image.pixels[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
    const int colour[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
    // A weighted mean, with 127 added for rounding: colour 255 over 0 at alpha 128 gives (32640 +
    // 127) / 255 = 128.
    for (int c = 0; c < 3; ++c)
        pixel[c] =
            static_cast<uint8_t>(alpha >= 255 ? colour[c] : (colour[c] * alpha + pixel[c] * (255 - alpha) + 127) / 255);
}

// Callers pass int32_t values, and the 64-bit sums keep x + width from overflowing. A rectangle
// from -5 with width 10 fills columns 0 to 4; a width or height of 0 or less leaves the loops
// empty.
void FillRectangle(RGBImage &image, int64_t x, int64_t y, int64_t width, int64_t height, int32_t rgb) {
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(x + width, image.width), bottom = std::min<int64_t>(y + height, image.height);
    for (int64_t row = top; row < bottom; ++row)
        for (int64_t column = left; column < right; ++column)
            Blend(image, int32_t(column), int32_t(row), rgb, 255);
}

// Antialiased: the coverage of each pixel sampled 4 x 4 times.
void FillEllipse(RGBImage &image, int64_t x, int64_t y, int64_t width, int64_t height, int32_t rgb) {
    if (width <= 0 || height <= 0)
        return;
    const double cx = x + width / 2.0, cy = y + height / 2.0, rx = width / 2.0, ry = height / 2.0;
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(x + width, image.width), bottom = std::min<int64_t>(y + height, image.height);
    for (int64_t row = top; row < bottom; ++row)
        for (int64_t column = left; column < right; ++column) {
            int inside = 0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel each way, scaled
                    // so that the ellipse becomes a unit circle.
                    double dx = (column + (sx + 0.5) / 4 - cx) / rx, dy = (row + (sy + 0.5) / 4 - cy) / ry;
                    inside += dx * dx + dy * dy <= 1.0;
                }
            // All 16 samples inside give alpha 255, 8 give 127, and 0 leaves the pixel alone.
            Blend(image, int32_t(column), int32_t(row), rgb, inside * 255 / 16);
        }
}

// Bresenham's method with both ends drawn. `dy` is kept negative so that one error term serves
// every slope: (0, 0) to (3, 1) starts with error 2 and draws (0, 0), (1, 0), (2, 1) and (3, 1).
void Line(RGBImage &image, int64_t x1, int64_t y1, int64_t x2, int64_t y2, int32_t rgb) {
    int64_t dx = std::llabs(x2 - x1), dy = -std::llabs(y2 - y1);
    int64_t stepX = x1 < x2 ? 1 : -1, stepY = y1 < y2 ? 1 : -1, error = dx + dy;
    // Only the part that can reach the picture is walked, so a far-off end costs nothing.
    for (int64_t guard = 0; guard <= dx - dy; ++guard) {
        if (x1 >= 0 && y1 >= 0 && x1 < image.width && y1 < image.height)
            Blend(image, int32_t(x1), int32_t(y1), rgb, 255);
        if (x1 == x2 && y1 == y2)
            break;
        int64_t twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x1 += stepX;
        }
        if (twice <= dx) {
            error += dx;
            y1 += stepY;
        }
    }
}

// Bilinear, into the rectangle at (x, y), clipped to the picture.
void DrawScaled(RGBImage &image, const RGBImage &source, int64_t x, int64_t y, int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || source.width <= 0 || source.height <= 0)
        return;
    int64_t left = std::max<int64_t>(x, 0), top = std::max<int64_t>(y, 0);
    int64_t right = std::min<int64_t>(x + width, image.width), bottom = std::min<int64_t>(y + height, image.height);
    for (int64_t row = top; row < bottom; ++row) {
        // Maps pixel centres to pixel centres, so the picture does not shift. Two source rows
        // drawn over four fall at -0.25, 0.25, 0.75 and 1.25, and the clamp turns the outer two
        // into 0 and 1, which repeats the edge. Columns work the same way.
        double sy = std::clamp((row - y + 0.5) * source.height / double(height) - 0.5, 0.0, source.height - 1.0);
        // On the last source row `y1` stays equal to `y0`, so the blend reads no row past the end.
        int32_t y0 = int32_t(sy), y1 = std::min(y0 + 1, source.height - 1);
        double fy = sy - y0;
        for (int64_t column = left; column < right; ++column) {
            double sx = std::clamp((column - x + 0.5) * source.width / double(width) - 0.5, 0.0, source.width - 1.0);
            int32_t x0 = int32_t(sx), x1 = std::min(x0 + 1, source.width - 1);
            double fx = sx - x0;
            uint8_t *out = &image.pixels[(size_t(row) * size_t(image.width) + size_t(column)) * 3];
            auto at = [&](int32_t px, int32_t py, int c) {
                return double(source.pixels[(size_t(py) * size_t(source.width) + size_t(px)) * 3 + c]);
            };
            for (int c = 0; c < 3; ++c) {
                double top = at(x0, y0, c) * (1 - fx) + at(x1, y0, c) * fx;
                double bottomValue = at(x0, y1, c) * (1 - fx) + at(x1, y1, c) * fx;
                out[c] = static_cast<uint8_t>(std::lround(top * (1 - fy) + bottomValue * fy));
            }
        }
    }
}

// ---- The host class ----

struct GraphicsRecord {
    qzh_object *picture;  // not retained: the picture owns the Graphics
    int32_t foreColor;
    QZString textFont;
    double textSize;
    uint8_t bold;
};

GraphicsRecord *Record(QZObject object) {
    return reinterpret_cast<GraphicsRecord *>(HostRecord(FromPlugin(object), "Graphics"));
}

TextStyle StyleOf(const GraphicsRecord &record) {
    return {StringBytes(record.textFont), record.textSize, record.bold != 0};
}

// Runs `draw` on the picture's pixels and stores them back; handlers are called through libffi,
// so nothing may unwind out of them.
void Edit(QZObject object, const std::function<void(RGBImage &, const GraphicsRecord &)> &draw) {
    // The pixels are a working copy: when `draw` throws, SetPictureRGB is skipped and the picture
    // stays as it was. A detached Graphics has no picture and returns early.
    try {
        GraphicsRecord *record = Record(object);
        RGBImage image;
        if (!record || !record->picture || !PictureRGB(record->picture, image))
            return;
        draw(image, *record);
        SetPictureRGB(record->picture, image);
    } catch (...) {
    }
}

// The size needs a start value, since LayOut refuses 0.
void Constructor(QZObject object) {
    if (GraphicsRecord *record = Record(object))
        record->textSize = 12.0;
}

void Destructor(QZObject object) {
    if (GraphicsRecord *record = Record(object)) {
        UnlockString(record->textFont);
        record->textFont = nullptr;
    }
}

int32_t ForeColorGetter(QZObject object, int32_t) {
    GraphicsRecord *record = Record(object);
    return record ? record->foreColor : 0;
}
// Keeps 0xRRGGBB and drops the top byte: 0xFF112233 becomes 0x112233.
void ForeColorSetter(QZObject object, int32_t, int32_t colour) {
    if (GraphicsRecord *record = Record(object))
        record->foreColor = colour & 0xFFFFFF;
}
// The string is locked for the caller, who has to unlock it; the record keeps its own hold.
QZString TextFontGetter(QZObject object, int32_t) {
    GraphicsRecord *record = Record(object);
    QZString font = record ? record->textFont : nullptr;
    LockString(font);
    return font;
}
void TextFontSetter(QZObject object, int32_t, QZString font) {
    if (GraphicsRecord *record = Record(object)) {
        // The copy is made before the old string is released, so setting the font to its present
        // value works.
        QZString copy = NewString(StringText(font), StringLength(font));
        UnlockString(record->textFont);
        record->textFont = copy;
    }
}
double TextSizeGetter(QZObject object, int32_t) {
    GraphicsRecord *record = Record(object);
    return record ? record->textSize : 0.0;
}
// A size outside LayOut's range, NaN included, is ignored and the old one stays.
void TextSizeSetter(QZObject object, int32_t, double size) {
    GraphicsRecord *record = Record(object);
    if (record && size > 0 && size <= 4096)
        record->textSize = size;
}
uint8_t BoldGetter(QZObject object, int32_t) {
    GraphicsRecord *record = Record(object);
    return record ? record->bold : 0;
}
void BoldSetter(QZObject object, int32_t, uint8_t bold) {
    if (GraphicsRecord *record = Record(object))
        record->bold = bold != 0;
}
// The size comes with the pixels, so reading Width or Height fetches the whole picture.
int32_t WidthGetter(QZObject object, int32_t) {
    GraphicsRecord *record = Record(object);
    RGBImage image;
    return record && record->picture && PictureRGB(record->picture, image) ? image.width : 0;
}
int32_t HeightGetter(QZObject object, int32_t) {
    GraphicsRecord *record = Record(object);
    RGBImage image;
    return record && record->picture && PictureRGB(record->picture, image) ? image.height : 0;
}
// The font's ascent at the current size, for placing a baseline under a top edge.
double TextAscentGetter(QZObject object, int32_t) {
    try {
        GraphicsRecord *record = Record(object);
        FontChoice font = record ? ChooseFont(StringBytes(record->textFont), record->bold) : FontChoice{};
        if (!font.face ||
            FT_Set_Char_Size(font.face, 0, static_cast<FT_F26Dot6>(std::lround(record->textSize * 64)), 72, 72) != 0)
            return 0.0;
        // The metrics are in 1/64 pixel and follow the size just set: 704 gives 11.
        return font.face->size->metrics.ascender / 64.0;
    } catch (...) {
        return 0.0;
    }
}

void FillRectHandler(QZObject object, int32_t x, int32_t y, int32_t width, int32_t height) {
    Edit(object,
         [&](RGBImage &image, const GraphicsRecord &g) { FillRectangle(image, x, y, width, height, g.foreColor); });
}
void DrawRectHandler(QZObject object, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Checked here because the edges are one pixel thick whatever the other side is: a width of 5
    // with a height of 0 would still draw a line.
    if (width <= 0 || height <= 0)
        return;
    Edit(object, [&](RGBImage &image, const GraphicsRecord &g) {
        FillRectangle(image, x, y, width, 1, g.foreColor);
        // The far edges lie inside the rectangle: y 10 with height 5 ends on row 14. Corners are
        // filled twice with the same opaque colour, which does not show.
        FillRectangle(image, x, int64_t(y) + height - 1, width, 1, g.foreColor);
        FillRectangle(image, x, y, 1, height, g.foreColor);
        FillRectangle(image, int64_t(x) + width - 1, y, 1, height, g.foreColor);
    });
}
void FillOvalHandler(QZObject object, int32_t x, int32_t y, int32_t width, int32_t height) {
    Edit(object,
         [&](RGBImage &image, const GraphicsRecord &g) { FillEllipse(image, x, y, width, height, g.foreColor); });
}
void DrawLineHandler(QZObject object, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    Edit(object, [&](RGBImage &image, const GraphicsRecord &g) { Line(image, x1, y1, x2, y2, g.foreColor); });
}
// A width or height of 0 keeps the picture's own.
void DrawPictureHandler(QZObject object, QZObject picture, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Read into its own image before Edit opens the target, so a picture can be drawn into itself.
    RGBImage source;
    qzh_object *from = FromPlugin(picture);
    try {
        if (!from || !IsLiveObject(from) || !PictureRGB(from, source))
            return;
    } catch (...) {
        return;
    }
    Edit(object, [&](RGBImage &image, const GraphicsRecord &) {
        DrawScaled(image, source, x, y, width > 0 ? width : source.width, height > 0 ? height : source.height);
    });
}
void DrawStringHandler(QZObject object, QZString text, int32_t x, int32_t y) {
    std::string bytes = StringBytes(text);
    Edit(object,
         [&](RGBImage &image, const GraphicsRecord &g) { DrawText(image, StyleOf(g), bytes, x, y, g.foreColor); });
}
double StringWidthHandler(QZObject object, QZString text) {
    try {
        GraphicsRecord *record = Record(object);
        return record ? MeasureText(StyleOf(*record), StringBytes(text)) : 0.0;
    } catch (...) {
        return 0.0;
    }
}

// The cast drops the signature, so the compiler does not check a handler against its table entry.
template <typename F>
QZHandler AsHandler(F *function) {
    return reinterpret_cast<QZHandler>(function);
}

// Getters and setters take the object and an int32_t they ignore; setters get the value last.
// TextAscent, Width and Height are worked out from the font or the picture and have no setter.
PropertyDescription kProperties[] = {
    {0, "ForeColor", "Integer", 0, AsHandler(ForeColorGetter), AsHandler(ForeColorSetter), 0, {}},
    {0, "TextFont", "String", 0, AsHandler(TextFontGetter), AsHandler(TextFontSetter), 0, {}},
    {0, "TextSize", "Double", 0, AsHandler(TextSizeGetter), AsHandler(TextSizeSetter), 0, {}},
    {0, "Bold", "Boolean", 0, AsHandler(BoldGetter), AsHandler(BoldSetter), 0, {}},
    {0, "TextAscent", "Double", 0, AsHandler(TextAscentGetter), nullptr, 0, {}},
    {0, "Width", "Integer", 0, AsHandler(WidthGetter), nullptr, 0, {}},
    {0, "Height", "Integer", 0, AsHandler(HeightGetter), nullptr, 0, {}},
};

// After the object, a handler's parameters must follow its declaration in order and type: Integer
// is int32_t, String is QZString, Double is double and a Picture is QZObject.
MethodDescription kMethods[] = {
    {AsHandler(FillRectHandler), 0, "FillRect(x As Integer, y As Integer, width As Integer, height As Integer)", 0},
    {AsHandler(DrawRectHandler), 0, "DrawRect(x As Integer, y As Integer, width As Integer, height As Integer)", 0},
    {AsHandler(FillOvalHandler), 0, "FillOval(x As Integer, y As Integer, width As Integer, height As Integer)", 0},
    {AsHandler(DrawLineHandler), 0, "DrawLine(x1 As Integer, y1 As Integer, x2 As Integer, y2 As Integer)", 0},
    {AsHandler(DrawPictureHandler), 0,
     "DrawPicture(pic As Picture, x As Integer, y As Integer, width As Integer = 0, height As Integer = 0)", 0},
    {AsHandler(DrawStringHandler), 0, "DrawString(text As String, x As Integer, y As Integer)", 0},
    {AsHandler(StringWidthHandler), 0, "StringWidth(text As String) As Double", 0},
};

}  // namespace

// The name must match the one Record and NewGraphics look up, and the record size must be that of
// the struct Record casts to.
ClassDescription kGraphicsClass = {QZ_INTERFACE_VERSION,
                                   "Graphics",
                                   nullptr,
                                   sizeof(GraphicsRecord),
                                   0,
                                   Constructor,
                                   Destructor,
                                   kProperties,
                                   sizeof kProperties / sizeof kProperties[0],
                                   kMethods,
                                   sizeof kMethods / sizeof kMethods[0],
                                   {},
                                   nullptr,
                                   {},
                                   nullptr,
                                   0,
                                   0,
                                   {}};

// Null when the host has no Graphics class. The picture is not retained, so its owner must call
// DetachGraphics if the Graphics can outlive it.
qzh_object *NewGraphics(qzh_host *host, qzh_object *picture) {
    ClassInfo *cls = FindClass(host, "Graphics");
    qzh_object *object = cls ? NewInstance(host, cls) : nullptr;
    if (GraphicsRecord *record = object ? Record(ToPlugin(object)) : nullptr)
        record->picture = picture;
    return object;
}

// Afterwards drawing does nothing and Width and Height read 0, while StringWidth and TextAscent
// still work.
void DetachGraphics(qzh_object *graphics) {
    if (GraphicsRecord *record = graphics ? Record(ToPlugin(graphics)) : nullptr)
        record->picture = nullptr;
}

double MeasureText(const TextStyle &style, const std::string &utf8) {
    long advance = LayOut(style, utf8, false, [](FT_GlyphSlot, long) {});
    return advance < 0 ? 0.0 : advance / 64.0;
}

bool DrawText(RGBImage &image, const TextStyle &style, const std::string &utf8, int32_t x, int32_t y, int32_t rgb) {
    long advance = LayOut(style, utf8, true, [&](FT_GlyphSlot slot, long pen) {
        const FT_Bitmap &bitmap = slot->bitmap;
        if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
            return;
        // `y` is the baseline, and bitmap_top counts upward from it: with y 20 and bitmap_top 9
        // the glyph starts at row 11. The pen is rounded to a whole pixel, so 100 units become 2.
        int64_t left = int64_t(x) + (pen + 32) / 64 + slot->bitmap_left, top = int64_t(y) - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                int64_t px = left + column, py = top + row;
                // Tested before the narrowing to int32_t, so a far-off position cannot wrap back
                // into the picture. The buffer is stepped by `pitch`, which may be more than the
                // width.
                if (px >= 0 && py >= 0 && px < image.width && py < image.height)
                    Blend(image, int32_t(px), int32_t(py), rgb, bitmap.buffer[int64_t(row) * bitmap.pitch + column]);
            }
    });
    // True for empty text too, as long as there is a font and the size is in range.
    return advance >= 0;
}

}  // namespace qzruntime
