// Shows the drawn canvas in the program's X window with the core protocol's
// PutImage: the window needs no graphics driver, only its visual.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/toolkit/raster.hpp"

namespace ui::toolkit {

// Why a window cannot be drawn on a screen whose pixels are palette indices.
inline constexpr std::string_view NOT_TRUE_COLOUR = "화면이 트루컬러가 아니라서 창을 그릴 수 없습니다";

class XPresenter {
public:
    // `display` is the Xlib Display* the window was made on. Errors of the
    // requests go to the process's X error handler (x_faults).
    XPresenter(void* display, std::uint64_t window);
    ~XPresenter();
    XPresenter(const XPresenter&) = delete;
    XPresenter& operator=(const XPresenter&) = delete;

    // Whether the window's pixels hold colours (TrueColor or DirectColor):
    // palette indices could only show a black window.
    bool usable() const { return gc_ != nullptr && colour_; }

    // The screen's size: no more of the window can ever be seen at once, so
    // a window made larger than its screen is drawn that far only.
    int screen_width() const;
    int screen_height() const;

    // Puts the whole canvas into the window (its first pixel at the
    // window's pixel (canvas.left, canvas.top)) and flushes.
    void present(const Canvas& canvas);
    // Puts only these rectangles of the canvas (canvas pixels) and flushes.
    void present(const Canvas& canvas, std::span<const PixelRect> rects);

private:
    void put_rects(void* display, void* image, const Canvas& canvas, std::span<const PixelRect> rects);
    void* display_ = nullptr;
    std::uint64_t window_ = 0;
    void* gc_ = nullptr;
    void* visual_ = nullptr;
    void* screen_ = nullptr;
    int depth_ = 0;
    bool colour_ = false;
    // The canvas's own pixels go out as they are when the visual is 24-bit
    // colour in 32-bit pixels of the host's byte order; otherwise each pixel
    // is converted through the visual's masks.
    bool direct_ = false;
};

}  // namespace ui::toolkit
